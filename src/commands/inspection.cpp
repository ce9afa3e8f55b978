#include "commands/inspection.hpp"

#include <cstdint>
#include <limits>

#include "wire/text.hpp"

namespace corvane::commands {

namespace {

// An integer as a signed 64-bit value can hold it. The JSON reader keeps non-negative integers
// unsigned, so those beyond the signed range must be told apart by hand; a number with a fraction
// is never one.
bool is_signed_64(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return v.is_number_integer();
}

}  // namespace

json first_inspection_params(const json& request) {
  const json inspection = request.value("inspectionId", json());
  if (inspection.is_string() && !is_blank(inspection.get_ref<const std::string&>()))
    return json{{"inspectionId", inspection}};
  json params = json::object();
  for (const char* key : {"publicationId", "releaseId"})
    if (json v = request.value(key, json()); v.is_string()) params[key] = v;
  return params;
}

bool inspection_stops(const json& reply, json* next) {
  if (!reply.is_object()) return true;
  const bool complete = reply.value("complete", json()) == true;
  if (is_signed_64(reply.value("retryNotBefore", json()))) return true;
  if (complete) return true;
  auto id = reply.find("inspectionId");
  if (id == reply.end() || !id->is_string()) return true;
  *next = json{{"inspectionId", *id}};
  return false;
}

RpcResult<json> poll_inspection(const json& first, const std::function<RpcResult<json>(const json& params)>& send) {
  auto latest = send(first);
  if (!latest) return latest;
  for (int budget = kInspectionRequestLimit - 1; budget > 0; --budget) {
    json next;
    if (inspection_stops(*latest, &next)) break;
    latest = send(next);
    if (!latest) return latest;  // the answers before it are dropped
  }
  return latest;
}

}  // namespace corvane::commands
