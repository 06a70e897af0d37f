/*
 * Works out which named HTTPS hosts the page can reach when two content security policies apply at
 * once. Each policy is parsed into directives. For each kind of request, the governing directive
 * is the first one present in that kind's fallback list. A host named by one policy's governing
 * sources is kept only if the other policy's governing sources allow it. The document's hosts are
 * gathered first, then the header's, with no duplicates.
 */
#include "platform/shell/gtk/policy_hosts.h"

#include <algorithm>
#include <map>
#include <optional>

#include "platform/shell/gtk/g_ref.h"
#include "platform/text.h"

namespace qx::gtk {

namespace {

using Directives = std::map<std::string, std::vector<std::string>>;

// Directive name to its sources, all in lower case; a repeated directive
// counts once, the first time, as the engines read it.
Directives parse_policy(std::string_view policy) {
  Directives out;
  while (!policy.empty()) {
    const std::size_t end = policy.find(';');
    const std::vector<std::string> tokens =
        text::split_whitespace(text::to_lower_ascii(policy.substr(0, end)));
    policy = end == std::string_view::npos ? std::string_view{} : policy.substr(end + 1);
    // "img-src a; img-src b" keeps only a.
    if (tokens.empty() || out.count(tokens.front())) continue;
    out[tokens.front()].assign(tokens.begin() + 1, tokens.end());
  }
  return out;
}

// The kinds of request the page makes, each with the directives that govern it
// in the order the engines fall back through them.
const std::vector<std::vector<const char*>>& request_kinds() {
  static const std::vector<std::vector<const char*>> kinds = {
      {"img-src", "default-src"},
      {"connect-src", "default-src"},
      {"media-src", "default-src"},
      {"font-src", "default-src"},
      {"style-src", "default-src"},
      {"script-src", "default-src"},
      {"worker-src", "child-src", "script-src", "default-src"},
      {"frame-src", "child-src", "default-src"},
      {"manifest-src", "default-src"},
      {"object-src", "default-src"},
  };
  return kinds;
}

// The sources for one kind; none when no directive governs it (all allowed).
std::optional<std::vector<std::string>> sources_for(const Directives& policy,
                                                    const std::vector<const char*>& kind) {
  // The first directive present wins even when its list is empty. A bare "img-src" therefore
  // allows no image host rather than falling back to default-src.
  for (const char* name : kind)
    if (auto it = policy.find(name); it != policy.end()) return it->second;
  return std::nullopt;
}

// An HTTPS origin source: its host (possibly "*.suffix") and port.
std::optional<PolicyHost> https_origin(const std::string& source) {
  if (!text::starts_with(source, "https://")) return std::nullopt;
  const GRef<GUri> uri(g_uri_parse(source.c_str(), G_URI_FLAGS_NONE, nullptr));
  const char* host = uri ? g_uri_get_host(uri.get()) : nullptr;
  if (!host || !*host) return std::nullopt;
  return PolicyHost{host, g_uri_get_port(uri.get()) > 0 ? g_uri_get_port(uri.get()) : 443};
}

bool is_named(const PolicyHost& origin) {
  return !text::contains(origin.host, "*");
}

bool allows(const std::optional<std::vector<std::string>>& sources, const PolicyHost& host) {
  if (!sources) return true;
  return std::any_of(sources->begin(), sources->end(), [&](const std::string& source) {
    // Keywords such as 'self' match nothing here, because https_origin rejects them.
    if (source == "*" || source == "https:") return true;
    const auto origin = https_origin(source);
    if (!origin || origin->port != host.port) return false;
    if (is_named(*origin)) return origin->host == host.host;
    // "*.a.com" matches "img.a.com" and "x.img.a.com" through the suffix ".a.com", but not "a.com"
    // itself. In every case the ports must be equal.
    return text::starts_with(origin->host, "*.") &&
           text::ends_with(host.host, origin->host.substr(1));
  });
}

void add_reachable(const std::optional<std::vector<std::string>>& naming,
                   const std::optional<std::vector<std::string>>& other,
                   std::vector<PolicyHost>& out) {
  if (!naming) return;
  for (const std::string& source : *naming) {
    auto origin = https_origin(source);
    // Wildcard sources are skipped because they name no host. When `other` is empty, nothing
    // governs that kind there, so every named host passes.
    if (!origin || !is_named(*origin) || !allows(other, *origin)) continue;
    if (std::find(out.begin(), out.end(), *origin) == out.end()) out.push_back(std::move(*origin));
  }
}

}  // namespace

std::vector<PolicyHost> reachable_https_hosts(std::string_view header_policy,
                                              std::string_view document_policy) {
  const Directives header = parse_policy(header_policy);
  const Directives document = parse_policy(document_policy);
  std::vector<PolicyHost> hosts;
  for (const auto& kind : request_kinds())
    add_reachable(sources_for(document, kind), sources_for(header, kind), hosts);
  for (const auto& kind : request_kinds())
    add_reachable(sources_for(header, kind), sources_for(document, kind), hosts);
  return hosts;
}

}  // namespace qx::gtk
