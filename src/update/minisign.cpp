/*
 * Parses minisign key and signature files and checks an open file against them. Both parsers undo
 * an outer Base64 layer, split the result into lines and decode the key or signature line, which
 * is Base64 again, into fixed-size arrays. verify_file compares the key ids, checks the signature
 * over the trusted comment and then the one over the file, and stops at the first check that
 * fails. The public functions call sodium_ready first, since libsodium must be initialised before
 * use.
 */
#include "update/minisign.hpp"

#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace corvane::update {

namespace {

constexpr std::size_t kReadChunk = 256 * 1024;

bool sodium_ready() {
  // sodium_init returns 1 when the library was already set up, so only a negative value is a
  // failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

Result<std::vector<std::uint8_t>, std::string> from_base64(std::string_view text) {
  // Room for the decoded bytes, with 3 to spare for a length that is no multiple of four: 56
  // characters get 14 * 3 + 3 = 45 bytes, of which a public key line fills 42.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  // No characters are ignored and no end pointer is asked for, so libsodium fails unless the whole
  // text is Base64; a trailing space or line end is an error.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return err(std::string("not Base64"));
  out.resize(len);
  return out;
}

// The lines of a file, without their line ends; a last empty line is dropped.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  // Text such as "a\nb\n" is used up after b and gives two lines, while an empty line in the
  // middle counts. The parsers rely on this when they ask for exactly two or four lines.
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

Result<std::vector<std::string>, std::string> decoded_lines(std::string_view base64_file) {
  auto file = from_base64(base64_file);
  if (!file) return err("the file is " + file.error());
  return lines_of(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// Reads the whole file from its start in chunks, handing each to `take`.
template <class Take>
Result<void, std::string> stream_file(int fd, Take take) {
  std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[kReadChunk]);
  off_t offset = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buf.get(), kReadChunk, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(std::string("the package could not be read: ") + std::strerror(errno));
    if (n == 0) return {};
    take(buf.get(), static_cast<std::size_t>(n));
    // A short read is not the end: the offset moves by what was read, and only a read of 0 bytes
    // ends the file.
    offset += n;
  }
}

}  // namespace

Result<PublicKey, std::string> parse_public_key(std::string_view base64_file) {
  if (!sodium_ready()) return err(std::string("libsodium could not start"));
  auto lines = decoded_lines(base64_file);
  if (!lines) return err("public key: " + lines.error());
  if (lines->size() != 2 || !(*lines)[0].starts_with(kUntrusted))
    return err(std::string("public key: not a minisign public-key file"));
  auto raw = from_base64((*lines)[1]);
  // Two algorithm letters, eight bytes of key id and 32 bytes of key make 42, which is why the
  // copies below start at 2 and 10.
  if (!raw || raw->size() != 2 + 8 + 32 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return err(std::string("public key: not an Ed25519 minisign key"));
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<Signature, std::string> parse_signature(std::string_view base64_file) {
  if (!sodium_ready()) return err(std::string("libsodium could not start"));
  auto lines = decoded_lines(base64_file);
  if (!lines) return err("signature: " + lines.error());
  if (lines->size() != 4 || !(*lines)[0].starts_with(kUntrusted) || !(*lines)[2].starts_with(kTrusted))
    return err(std::string("signature: not a minisign signature file"));
  Signature sig;
  auto raw = from_base64((*lines)[1]);
  if (!raw || raw->size() != 2 + 8 + 64 || (*raw)[0] != 'E') return err(std::string("signature: malformed"));
  if ((*raw)[1] == 'D') sig.prehashed = true;
  else if ((*raw)[1] == 'd') sig.prehashed = false;
  else return err(std::string("signature: unknown algorithm"));
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  // The comment is part of a signed message, so it is kept exactly as it stands after the prefix
  // and its one space.
  sig.trusted_comment = (*lines)[2].substr(kTrusted.size());
  auto global = from_base64((*lines)[3]);
  if (!global || global->size() != 64) return err(std::string("signature: malformed trusted-comment signature"));
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Result<std::array<std::uint8_t, 64>, std::string> blake2b_file(int fd) {
  if (!sodium_ready()) return err(std::string("libsodium could not start"));
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 64);
  auto read = stream_file(fd, [&](const std::uint8_t* p, std::size_t n) { crypto_generichash_update(&state, p, n); });
  if (!read) return err(read.error());
  std::array<std::uint8_t, 64> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return hash;
}

Result<void, std::string> verify_file(int fd, const Signature& signature, const PublicKey& key) {
  if (!sodium_ready()) return err(std::string("libsodium could not start"));
  if (sodium_memcmp(signature.key_id.data(), key.key_id.data(), key.key_id.size()) != 0)
    return err(std::string("the package was signed with another key"));

  // The trusted comment first: it is small, and a forged one ends the check before the package is read.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  // The signed message is the 64 signature bytes followed by the comment, which ties the comment
  // to this one signature: a comment of 20 characters makes a message of 84 bytes.
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return err(std::string("the trusted comment's signature does not hold"));

  if (signature.prehashed) {
    auto hash = blake2b_file(fd);
    if (!hash) return err(hash.error());
    if (crypto_sign_verify_detached(signature.signature.data(), hash->data(), hash->size(), key.key.data()) != 0)
      return err(std::string("the package's signature does not hold"));
    return {};
  }

  // The legacy form signs the file itself, and Ed25519 needs the whole message at once: map the
  // file rather than copy it, so its pages come from the page cache and can be dropped again.
  struct stat st{};
  if (::fstat(fd, &st) != 0) return err(std::string("the package could not be read"));
  const auto size = static_cast<std::size_t>(st.st_size);
  const std::uint8_t empty = 0;
  const std::uint8_t* data = &empty;
  void* map = nullptr;
  // mmap refuses a length of 0, so an empty file keeps the pointer to one local byte and is
  // checked with size 0.
  if (size > 0) {
    map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return err(std::string("the package could not be mapped"));
    (void)::madvise(map, size, MADV_SEQUENTIAL);
    data = static_cast<const std::uint8_t*>(map);
  }
  const int verified = crypto_sign_verify_detached(signature.signature.data(), data, size, key.key.data());
  // Unmapped before the result is looked at, so both outcomes release the mapping.
  if (map) ::munmap(map, size);
  if (verified != 0) return err(std::string("the package's signature does not hold"));
  return {};
}

}  // namespace corvane::update
