// How inspect_public_skill waits for the engine to inspect a published release: one request, then
// at once the next with the inspection's id, on one connection, until an answer is complete, asks
// for a pause (an integer retryNotBefore), names no inspection to go on with, or 33 requests were
// made. The last answer is the command's, complete or not.
#pragma once

#include <functional>

#include "rpc/error.hpp"
#include "wire/frame.hpp"

namespace corvane::commands {

inline constexpr int kInspectionRequestLimit = 33;

// The first request's params from an InspectPublicSkillRequest: {inspectionId} alone when it is
// given and not blank, else publicationId and releaseId as given (nothing trimmed or tested).
json first_inspection_params(const json& request);

// Whether `reply` ends the loop before its budget does; `next` gets the params of the request that
// would follow it.
bool inspection_stops(const json& reply, json* next);

// Sends `first`, then what each answer asks for, through `send` (one public.inspect request each).
// A failed request fails the whole call.
RpcResult<json> poll_inspection(const json& first, const std::function<RpcResult<json>(const json& params)>& send);

}  // namespace corvane::commands
