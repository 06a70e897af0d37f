/*
 * Builds the failure texts for a blocking job: "task N panicked", with " with message " and the
 * escaped, quoted message when one can be read, or "task N was cancelled".
 */
#include "platform/blocking_job.h"

#include <cstdio>

namespace qx {

std::string quote_job_message(const std::string& message) {
  std::string out = "\"";
  for (const char ch : message) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string job_panicked(std::uint64_t id, const std::exception_ptr& failure) {
  std::string head = "task " + std::to_string(id) + " panicked";
  try {
    // Rethrown only to learn its type: std::exception, std::string and C strings give a message, a
    // null C string an empty one, and anything else only the head.
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return head + " with message " + quote_job_message(e.what());
  } catch (const std::string& s) {
    return head + " with message " + quote_job_message(s);
  } catch (const char* s) {
    return head + " with message " + quote_job_message(s ? s : "");
  } catch (...) {
  }
  return head;
}

std::string job_cancelled(std::uint64_t id) {
  return "task " + std::to_string(id) + " was cancelled";
}

}  // namespace qx
