// Staged changes. A review method works out what a change would write (an import, an upload to the
// account, the settling of a conflict), copies those files aside and answers with a description
// under a token; nothing else is written. operation.apply later commits exactly the staged files,
// after the change's own check that its source did not move meanwhile.
//
// Kept in the profile's state directory, so a staged change outlives a restart of the engine:
//   STATE/reviews/<token>/review.json   {kind, expiresAt, source, reply}
//   STATE/reviews/<token>/files/        the staged files
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "library/bundle.hpp"
#include "core/methods.hpp"

namespace corvane::engine {

struct StagedReview {
  std::string token;
  std::string kind;
  std::int64_t expires_at = 0;  // Unix seconds
  json source;  // what the change's apply step checks and needs; never sent to a client
  json reply;   // the description as it was sent
};

class ReviewStore {
 public:
  // A staged change stays valid for `lifetime`: long enough to read every file, short enough that
  // what it was built from is still what the user saw.
  ReviewStore(const std::string& state_dir, std::chrono::seconds lifetime);

  // Stages `files` and answers the description: `fields` with reviewToken, expiresAt, kind,
  // files, totalBytes, bundleHash, ignored and sensitive (the secret check's findings) added.
  Result<json, EngineError> stage(const std::string& kind, json fields, json source, const Bundle& files);
  // A staged change that is still valid; refused once expired.
  Result<StagedReview, EngineError> open(const std::string& token);
  Result<Bundle, EngineError> files(const StagedReview& review);
  // One staged file as a file read answers it.
  Result<json, EngineError> read_file(const std::string& token, const std::string& path);
  void drop(const std::string& token);

  static bool is_token(std::string_view token);

 private:
  std::string dir(const std::string& token) const;
  void drop_expired();

  const std::string root_;
  const std::chrono::seconds lifetime_;
  std::mutex mu_;
};

// What operation.apply was asked besides the token.
struct ApplyRequest {
  std::optional<std::string> choice;  // a conflict: "account" or "candidate"
  std::optional<std::string> name;    // an import: the folder name to install under
  bool sensitive_consent = false;     // the person saw the possible secrets and let the upload go on
};

// The error of a change whose source moved since it was staged.
EngineError review_stale(std::string message);

}  // namespace corvane::engine
