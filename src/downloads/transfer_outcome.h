#pragma once
// How one transfer ended: the one outcome that every download to a file and
// every answer read into memory reports. Callers word the end for the page;
// `error` carries the words that only the transfer knows (the transport's
// text, the system's, or the kit's own sentence).

#include <cstdint>
#include <string>

namespace qx::downloads {

struct TransferOutcome {
  enum class End {
    Complete,        // the whole body arrived and was accepted
    NoAnswer,        // no response head: connection, TLS, a limit before the head
    HttpStatus,      // a head outside 200..299 where only success was wanted
    Refused,         // the URL, a redirect, the head or the caller's last look refused it
    TooLarge,        // more bytes than the declared size or the cap, announced or arriving
    Short,           // the body ended before the declared size
    DigestMismatch,  // the body's digest is not the expected one
    Cancelled,       // the stop signal was given
    Interrupted,     // the body broke off: stall, deadline, reset
    WriteFailed,     // the temporary file could not be made, written or closed
    PlaceFailed,     // the target is not a regular file, or the rename failed
  };

  End end = End::Complete;
  int status = 0;     // the answer's status, once a head arrived
  std::string error;  // for every end but Complete, HttpStatus and Cancelled
  // The URL that answered, or for a refusal the URL refused (the first or a
  // redirect's target).
  std::string url;
  // Body bytes taken; for TooLarge the announced or arrived count that passed the limit.
  std::uint64_t received = 0;
  std::string digest;       // lower-case hex of the body, when one was asked for
  std::string first_bytes;  // the body's first bytes (up to kFirstBytes)
  std::string body;         // answers read into memory only

  static constexpr std::size_t kFirstBytes = 4;

  bool ok() const { return end == End::Complete; }
  bool head_seen() const { return end != End::NoAnswer && status != 0; }
};

}  // namespace qx::downloads
