// Feeds arbitrary bytes to the frame reader, in receive chunks of varying size, as a peer could.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "wire/frame.hpp"

namespace {

class MemorySource final : public corvane::ByteSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size, std::size_t chunk) : data_(data), size_(size), chunk_(chunk) {}
  corvane::Result<std::size_t, corvane::IoError> receive(char* buf, std::size_t n) override {
    std::size_t take = std::min({n, size_ - pos_, chunk_});
    std::memcpy(buf, data_ + pos_, take);
    pos_ += take;
    return take;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_, pos_ = 0, chunk_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks how many bytes each receive hands over (1 to 256).
  MemorySource source(data + 1, size - 1, std::size_t{data[0]} + 1);
  for (int frames = 0; frames < 64; ++frames) {
    auto value = corvane::read_frame(source);
    if (!value) {
      auto kind = value.error().kind;
      if (kind != corvane::IoKind::InvalidData && kind != corvane::IoKind::UnexpectedEof) std::abort();
      return 0;
    }
    // Whatever we accept we can send back: it encodes, or is refused only for its size, and
    // what it encodes to parses again.
    auto body = corvane::encode_body(*value);
    if (!body) {
      if (body.error().kind != corvane::IoKind::InvalidInput) std::abort();
      continue;
    }
    if (!corvane::parse_body(*body)) std::abort();
  }
  return 0;
}
