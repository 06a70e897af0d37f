/*
 * Fetches a library's published SHA-1 when its digest is unknown, then hands the job to the
 * verified download with that digest set. When the digest is already known, no digest URL is given
 * or the existing file is accepted, the job goes straight to the verified download.
 */
#include "downloads/library_download.h"

#include <cctype>

namespace qx::downloads {

// Skips leading whitespace and takes the first word only, so a digest followed by spaces and a
// file name yields the digest alone. An empty or all-space text yields an empty word and fails the
// check.
Result<std::string> parse_published_sha1(std::string_view text, const std::string& label) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  std::size_t j = i;
  while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
  const std::string_view word = text.substr(i, j - i);
  if (!is_sha1_hex(word)) return err("The published SHA-1 of " + label + " is not valid");
  return std::string(word);
}

void download_checked_library_async(const DownloadEnv& env, CheckedLibraryJob job,
                                    std::function<void(Status)> done, StopFlag stop) {
  // The existing-file test comes last, so it runs only when a digest would otherwise have to be
  // fetched.
  if (job.file.expected_sha1 || job.digest_url.empty() ||
      existing_file_accepted(job.file.destination, job.file.expected_size))
    return download_verified_file_async(env, std::move(job.file), std::move(done), std::move(stop));
  const std::string label = download_label(job.file.destination, job.file.url) + ".sha1";
  // The job is moved into a shared_ptr so the callback can own it and later move it on; only
  // job.digest_url is read from job after this.
  auto file = std::make_shared<LibraryDownloadJob>(std::move(job.file));
  fetch_text_async(
      env, job.digest_url, label,
      [env_copy = env, file, label, done = std::move(done),
       stop](Result<std::string> text) mutable {
        if (!text.ok()) return done(Error(text.message()));
        auto sha1 = parse_published_sha1(*text, label);
        if (!sha1.ok()) return done(Error(sha1.message()));
        file->expected_sha1 = std::move(*sha1);
        download_verified_file_async(env_copy, std::move(*file), std::move(done), std::move(stop));
      },
      stop);
}

}  // namespace qx::downloads
