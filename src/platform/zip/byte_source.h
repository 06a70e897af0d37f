#pragma once
// Random-access bytes under the ZIP reader: a file or a buffer in memory.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/io_error.h"
#include "platform/unique_fd.h"

namespace qx::zip {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Reads up to `n` bytes at `offset`; fewer only at the end of the source.
  virtual IoResult<std::size_t> read_at(std::uint64_t offset, void* buf, std::size_t n) const = 0;

  // Reads exactly `n` bytes or fails (UnexpectedEof past the end).
  IoResult<void> read_exact(std::uint64_t offset, void* buf, std::size_t n) const;
};

class FileSource final : public ByteSource {
 public:
  static IoResult<std::shared_ptr<FileSource>> open(const std::filesystem::path& path);
  // Takes an open descriptor; its size is read once now.
  static IoResult<std::shared_ptr<FileSource>> adopt(UniqueFd fd);
  std::uint64_t size() const override { return size_; }
  IoResult<std::size_t> read_at(std::uint64_t offset, void* buf, std::size_t n) const override;

 private:
  FileSource(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
  UniqueFd fd_;
  std::uint64_t size_;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  IoResult<std::size_t> read_at(std::uint64_t offset, void* buf, std::size_t n) const override;

 private:
  std::string bytes_;
};

}  // namespace qx::zip
