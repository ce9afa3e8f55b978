// The setup health check's mending: what recovery runs for the links in the agents' folders.
#pragma once

#include "core/methods.hpp"
#include "library/library.hpp"

namespace corvane::engine {

// Relinks the agents to the skills as their folders are now and removes the links of this
// application that lead nowhere; a skill whose folder took another name gets its agents back.
// Answers {removed: [paths], relinked: [{id, agent}]}.
json repair_agent_links(Library& lib);

}  // namespace corvane::engine
