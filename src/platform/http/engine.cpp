// The engine thread: owns the libcurl multi handle and every easy handle on it.
// Other threads only queue transfers and wake the loop.

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/http/curl_url.h"
#include "platform/http/http.h"
#include "platform/http/url_judge.h"
#include "platform/text.h"

namespace qx::http {
namespace {

constexpr char kStoppedText[] = "The HTTP engine stopped before the request finished.";
constexpr char kRefusedByReceiver[] = "The transfer was stopped by the receiver.";
constexpr char kHeaderTooLong[] = "The server's response header is too long.";
// A redirect's own body is never delivered; past this much the connection is
// dropped rather than read on.
constexpr std::uint64_t kRedirectBodyCap = 64ull * 1024;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

struct EasyFree {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;

Slist make_slist(const std::vector<std::string>& lines) {
  curl_slist* list = nullptr;
  for (const auto& line : lines) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) {
      curl_slist_free_all(list);
      return nullptr;
    }
    list = next;
  }
  return Slist(list);
}

// Certificates trusted on top of the configured store (the test CA).
struct ExtraCa {
  std::vector<X509*> certs;
  std::string error;
  ~ExtraCa() {
    for (X509* c : certs) X509_free(c);
  }

  static std::shared_ptr<ExtraCa> load(const std::string& path) {
    auto ca = std::make_shared<ExtraCa>();
    BIO* bio = BIO_new_file(path.c_str(), "r");
    if (bio == nullptr) {
      ca->error = "Could not read the CA file " + path + ".";
      return ca;
    }
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr))
      ca->certs.push_back(cert);
    BIO_free(bio);
    if (ca->certs.empty()) ca->error = "The CA file " + path + " holds no certificate.";
    return ca;
  }
};

CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
  auto* ca = static_cast<ExtraCa*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  for (X509* cert : ca->certs) X509_STORE_add_cert(store, cert);  // duplicates are harmless
  return CURLE_OK;
}

struct Routing {
  std::vector<std::string> connect_to;
  std::shared_ptr<ExtraCa> ca;
};

// Where credentials may go: libcurl keeps Authorization and Cookie headers to
// the first URL's scheme, host and port across redirects.
std::string origin_of(const UrlReading& u) {
  const std::uint16_t port = u.port.value_or(u.scheme == "http" ? 80 : 443);
  return u.scheme + "://" + u.host + ":" + std::to_string(port);
}

std::vector<std::string> header_lines(const Request& r, bool with_credentials) {
  std::vector<std::string> lines;
  for (const auto& h : r.headers) {
    if (!with_credentials && (text::equals_ignore_ascii_case(h.name, "Authorization") ||
                              text::equals_ignore_ascii_case(h.name, "Cookie")))
      continue;
    // "Name;" is libcurl's way of sending a header with an empty value.
    lines.push_back(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  if (!r.headers.has("Content-Type") && !r.body.empty())
    lines.push_back("Content-Type: application/octet-stream");
  if (!r.headers.has("Expect")) lines.push_back("Expect:");  // no 100-continue round trip
  return lines;
}

std::optional<std::uint64_t> parse_length(const std::string& v) {
  std::string t = text::trim(v);
  if (t.empty() || t.size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

}  // namespace

struct Transfer {
  Request req;
  Easy easy;
  Slist header_list;
  Slist connect_to;
  std::shared_ptr<Routing> routing;
  char errbuf[CURL_ERROR_SIZE] = {};

  // Current header block (one per response in a redirect chain).
  Head head;
  bool head_done = false;
  bool stopped_by_receiver = false;
  // Why the engine itself stopped the transfer (a refused redirect, an answer
  // over its cap); empty otherwise.
  std::string stop_text;
  std::string body;
  // libcurl's own low-speed check averages over several seconds, so a stall
  // after some data would be noticed late; the engine loop checks this instead.
  std::chrono::steady_clock::time_point last_data;
  curl_off_t uploaded = 0;  // a request body still going out counts as activity

  // Redirects are followed here, not by libcurl, so that the URL judged is
  // the URL fetched. The first URL's host and origin, as the judge reads them.
  std::string first_host;
  std::optional<std::uint16_t> first_port;
  std::string first_origin;
  std::chrono::steady_clock::time_point started;
  int hops = 0;
  // Set at a redirect's head: the next hop's URL, its origin and the status
  // that sent it; the redirect's own body is then dropped.
  std::string next_url;
  std::string next_origin;
  int redirect_status = 0;
  std::uint64_t redirect_body = 0;
  bool redirect_body_cut = false;

  // Exactly one of these is set.
  std::function<void(Result<Response>)> done;
  StreamSink sink;
  bool streaming = false;

  bool watched() const { return req.low_speed_timeout.count() > 0 || req.cancel != nullptr; }

  bool stop(std::string why) {
    stop_text = std::move(why);
    return false;
  }
  bool cancel_asked() const { return req.cancel && req.cancel->cancelled(); }

  // Decides whether the header block just ended is the final one and hands it
  // on. Returns false to stop the transfer.
  bool end_of_header_block() {
    const int code = head.status;
    if (code >= 100 && code < 200) return true;  // informational: another block follows
    if (req.max_redirects > 0 && code >= 300 && code < 400 && code != 304) {
      // Parsers disagree on which of several to follow: none is.
      if (head.headers.count("Location") > 1) return stop(several_locations_text(current_url()));
      if (!head.headers.get("Location").value_or("").empty()) return plan_redirect();
    }
    return deliver_head();
  }

  std::string current_url() const {
    char* url = nullptr;
    curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &url);
    return url != nullptr ? std::string(url) : req.url;
  }

  // Judges exactly the URL the next hop will fetch by the rules of every
  // fetch (judge_fetch): the caller's policy (or the first URL's host), the
  // scheme, the place, and a server may move a request to another name, never
  // to another service behind a trusted one: a hop keeps to the default port
  // or the first URL's. The sentence names the first thing wrong.
  bool plan_redirect() {
    if (hops >= req.max_redirects)
      return stop("Maximum (" + std::to_string(req.max_redirects) + ") redirects followed");
    const std::string location = *head.headers.get("Location");
    const std::optional<std::string> resolved = resolve_location(current_url(), location);
    // One that cannot be resolved still goes to the policy, so that the caller
    // learns which target was refused.
    const std::string target = resolved.value_or(location);
    FetchRules rules;
    rules.allow_plain_http = req.allow_plain_http;
    rules.allowed = req.redirect_allowed;
    if (!rules.allowed)
      rules.allowed = [this](std::string_view url) {
        const auto r = judge_url(url);
        return r && r->host == first_host;
      };
    rules.any_port = false;
    rules.kept_port = first_port;
    const std::optional<FetchRefusal> refused = judge_fetch(target, rules);
    if (refused == FetchRefusal::Scheme)
      return stop(refused_scheme_text(target, req.allow_plain_http));
    if (!resolved || refused == FetchRefusal::Host) return stop(refused_redirect_text(target));
    if (refused == FetchRefusal::Port) return stop(refused_port_text(target));
    const auto reading = judge_url(target);
    next_url = target;
    next_origin = origin_of(*reading);
    redirect_status = head.status;
    return true;
  }

  // Whether the transfer that just ended was a redirect to follow: its body
  // read whole, or cut at the cap.
  bool redirect_pending(CURLcode rc) const {
    return !next_url.empty() && (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && redirect_body_cut));
  }

  // Points the handle at the next hop with what remains of the deadline.
  void rearm(Millis left) {
    CURL* e = easy.get();
    ++hops;
    // libcurl's rules: 301 and 302 turn a POST into a GET, 303 anything but
    // GET and HEAD; 307 and 308 repeat the request as it was.
    const bool posts =
        req.method != "GET" && req.method != "HEAD" && (req.method == "POST" || !req.body.empty());
    const bool to_get = ((redirect_status == 301 || redirect_status == 302) && posts) ||
                        (redirect_status == 303 && req.method != "GET" && req.method != "HEAD");
    if (to_get) {
      req.method = "GET";
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, nullptr);
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
      req.body.clear();
    }
    Slist lines = make_slist(header_lines(req, next_origin == first_origin));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, lines.get());
    header_list = std::move(lines);
    curl_easy_setopt(e, CURLOPT_URL, next_url.c_str());
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));

    head = Head{};
    head_done = false;
    next_url.clear();
    next_origin.clear();
    redirect_body = 0;
    redirect_body_cut = false;
    errbuf[0] = '\0';
    uploaded = 0;
    last_data = std::chrono::steady_clock::now();
  }

  bool deliver_head() {
    head_done = true;
    char* url = nullptr;
    if (curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
      head.url = url;
    if (auto cl = head.headers.get("Content-Length")) head.content_length = parse_length(*cl);
    if (head.status == 0) {
      long code = 0;
      curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code);
      head.status = static_cast<int>(code);
    }
    if (streaming && sink.on_head && !sink.on_head(head)) {
      stopped_by_receiver = true;
      return false;
    }
    if (!streaming && head.content_length && *head.content_length > req.max_body_bytes)
      return stop(too_large_text(head.url, req.max_body_bytes));
    // An announced body is taken into one buffer: grown piece by piece, it
    // would leave each earlier buffer behind in the allocator as well.
    if (!streaming && head.content_length) body.reserve(*head.content_length);
    return true;
  }

  static size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * n;
    t->last_data = std::chrono::steady_clock::now();
    if (t->head_done || !t->next_url.empty()) return len;  // trailers
    std::string_view line(data, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      t->head = Head{};
      auto sp = line.find(' ');
      if (sp != std::string_view::npos) {
        int code = 0;
        for (size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
          code = code * 10 + (line[i] - '0');
        t->head.status = code;
      }
      return len;
    }
    if (line.empty()) return t->end_of_header_block() ? len : 0;
    auto colon = line.find(':');
    if (colon != std::string_view::npos)
      t->head.headers.add(std::string(line.substr(0, colon)), text::trim(line.substr(colon + 1)));
    return len;
  }

  static size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * n;
    t->last_data = std::chrono::steady_clock::now();
    if (!t->next_url.empty()) {  // the body of a redirect about to be followed
      t->redirect_body += len;
      t->redirect_body_cut = t->redirect_body > kRedirectBodyCap;
      return t->redirect_body_cut ? 0 : len;
    }
    if (!t->head_done && !t->deliver_head()) return 0;
    if (t->streaming) {
      if (t->sink.on_data && !t->sink.on_data(std::string_view(data, len))) {
        t->stopped_by_receiver = true;
        return 0;
      }
    } else {
      if (t->body.size() + len > t->req.max_body_bytes) {
        t->stop(too_large_text(t->head.url, t->req.max_body_bytes));
        return 0;
      }
      t->body.append(data, len);
    }
    return len;
  }

  void finish(Status outcome) {
    if (outcome && !head_done && !deliver_head())  // a body-less answer refused at its head
      outcome = err(stop_text.empty() ? std::string(kRefusedByReceiver) : stop_text);
    if (streaming) {
      if (sink.on_done) sink.on_done(std::move(outcome));
      return;
    }
    if (!outcome) {
      done(Error(outcome.message()));
      return;
    }
    Response r;
    static_cast<Head&>(r) = std::move(head);
    r.body = std::move(body);
    done(std::move(r));
  }

  std::string error_text(CURLcode rc) const {
    if (!stop_text.empty()) return stop_text;
    if (stopped_by_receiver) return kRefusedByReceiver;
    // The deadline ended it. libcurl words that by the step it was at: for a
    // request that waited for a free connection past its deadline, a failed
    // lookup ("Failed to resolve host '(nil)' with timeout after 0 ms") or a
    // connection that took no time at all. Say what happened.
    if (rc == CURLE_OPERATION_TIMEDOUT &&
        !std::string_view(errbuf).starts_with("Operation timed out") &&
        std::chrono::steady_clock::now() - started >= req.total_timeout)
      return "Operation timed out after " + std::to_string(req.total_timeout.count()) +
             " milliseconds.";
    if (errbuf[0] != '\0') return errbuf;
    // libcurl ends a header line past its buffer (100 KB) with its out-of-memory
    // code and no message of its own.
    if (rc == CURLE_OUT_OF_MEMORY && !head_done) return kHeaderTooLong;
    return curl_easy_strerror(rc);
  }
};

namespace {
// A limit left at zero takes its default: no request waits for ever.
void bound(Request& r) {
  if (r.connect_timeout.count() <= 0) r.connect_timeout = kDefaultConnectLimit;
  if (r.low_speed_timeout.count() <= 0) r.low_speed_timeout = kDefaultStallLimit;
  if (r.total_timeout.count() <= 0) r.total_timeout = kDefaultTotalLimit;
  if (r.max_body_bytes == 0) r.max_body_bytes = kDefaultMemoryBodyCap;
}
}  // namespace

struct Engine::Impl {
  EngineOptions options;
  CURLM* multi = nullptr;
  std::string cert_file;  // SSL_CERT_FILE at creation

  std::mutex mu;
  std::deque<std::unique_ptr<Transfer>> queued;
  std::shared_ptr<Routing> routing;
  bool stopping = false;

  // Engine thread only.
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;
  // Active transfers the loop looks at every ~100 ms: those with a no-data
  // limit or a Cancel.
  std::size_t watched = 0;
  std::thread thread;

  Status prepare(Transfer& t) {
    CURL* e = curl_easy_init();
    if (e == nullptr) return err("Could not create an HTTP transfer.");
    t.easy.reset(e);
    const Request& r = t.req;
    if (auto first = judge_url(r.url)) {
      t.first_host = first->host;
      t.first_port = port_of(*first);
      t.first_origin = origin_of(*first);
    } else if (const auto scheme = detail::url_part(detail::parse_url(r.url), CURLUPART_SCHEME);
               scheme == "https" || scheme == "http") {
      return err(first.message());
    }  // other schemes: libcurl refuses them below, in its own words
    const char* protocols = r.allow_plain_http ? "http,https" : "https";
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_DISALLOW_USERNAME_IN_URL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
    curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    if (options.multiplex) {
      curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
      curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
    } else {
      curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    }

    if (r.method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (r.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      if (r.method == "POST")
        curl_easy_setopt(e, CURLOPT_POST, 1L);
      else
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
      if (r.method == "POST" || !r.body.empty()) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
      }
    }

    t.header_list = make_slist(header_lines(r, true));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list.get());
    if (!r.user_agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, r.user_agent.c_str());

    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.total_timeout.count()));
    if (r.decode_content) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");

    if (!cert_file.empty()) {
      curl_easy_setopt(e, CURLOPT_CAINFO, cert_file.c_str());
      curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    }
    if (t.routing) {
      if (!t.routing->connect_to.empty()) {
        t.connect_to = make_slist(t.routing->connect_to);
        curl_easy_setopt(e, CURLOPT_CONNECT_TO, t.connect_to.get());
      }
      if (t.routing->ca) {
        if (!t.routing->ca->error.empty()) return err(t.routing->ca->error);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &add_extra_ca);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, t.routing->ca.get());
      }
    }
    return ok();
  }

  void submit(std::unique_ptr<Transfer> t) {
    bound(t->req);
    std::unique_ptr<Transfer> refused;
    {
      std::lock_guard lock(mu);
      if (stopping) {
        refused = std::move(t);
      } else {
        t->routing = routing;
        queued.push_back(std::move(t));
      }
    }
    if (refused) {
      refused->finish(err(kStoppedText));
      return;
    }
    curl_multi_wakeup(multi);
  }

  void start_queued() {
    std::deque<std::unique_ptr<Transfer>> batch;
    {
      std::lock_guard lock(mu);
      batch.swap(queued);
    }
    for (auto& t : batch) {
      Status st = prepare(*t);
      // The loop ends started transfers; one cancelled while queued never goes out.
      if (st && t->cancel_asked()) st = err(kCancelledText);
      if (st && curl_multi_add_handle(multi, t->easy.get()) != CURLM_OK)
        st = err("Could not start an HTTP transfer.");
      if (!st) {
        t->finish(std::move(st));
        continue;
      }
      CURL* key = t->easy.get();
      t->last_data = std::chrono::steady_clock::now();
      t->started = t->last_data;
      if (t->watched()) ++watched;
      active.emplace(key, std::move(t));
    }
  }

  void collect_finished() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* e = msg->easy_handle;
      CURLcode rc = msg->data.result;
      curl_multi_remove_handle(multi, e);
      auto it = active.find(e);
      if (it == active.end()) continue;
      Transfer& t = *it->second;
      Status outcome = rc == CURLE_OK ? ok() : Status(err(t.error_text(rc)));
      if (t.redirect_pending(rc)) {
        outcome = next_hop(t);
        if (outcome) continue;  // the same handle, on its way again
      }
      end(it, std::move(outcome));
    }
  }

  // The redirect's target on the same handle (so its connections are reused),
  // within what remains of the request's one deadline.
  Status next_hop(Transfer& t) {
    if (t.cancel_asked()) return err(kCancelledText);
    const auto spent =
        std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - t.started);
    const Millis left = t.req.total_timeout - spent;
    if (left.count() <= 0)
      return err("Operation timed out after " + std::to_string(t.req.total_timeout.count()) +
                 " milliseconds.");
    t.rearm(left);
    if (curl_multi_add_handle(multi, t.easy.get()) != CURLM_OK)
      return err("Could not start an HTTP transfer.");
    return ok();
  }

  void end(std::unordered_map<CURL*, std::unique_ptr<Transfer>>::iterator it, Status outcome) {
    std::unique_ptr<Transfer> t = std::move(it->second);
    active.erase(it);
    if (t->watched()) --watched;
    t->finish(std::move(outcome));
  }

  // Ends the transfers that were cancelled or have had no data for too long:
  // both may sit in a stalled connection where no callback would notice them.
  void end_stopped_transfers() {
    if (watched == 0) return;
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::pair<CURL*, std::string>> ended;
    for (auto& [e, t] : active) {
      if (t->cancel_asked()) {
        ended.emplace_back(e, kCancelledText);
        continue;
      }
      const auto limit = t->req.low_speed_timeout;
      if (limit.count() == 0) continue;
      // Connecting is the connect time-out's business: the clock starts once
      // the request is on its way.
      curl_off_t sent_at = 0;
      curl_easy_getinfo(e, CURLINFO_PRETRANSFER_TIME_T, &sent_at);
      curl_off_t up = 0;
      curl_easy_getinfo(e, CURLINFO_SIZE_UPLOAD_T, &up);
      if (sent_at == 0 || up != t->uploaded) {
        t->uploaded = up;
        t->last_data = now;
        continue;
      }
      if (now - t->last_data >= limit) {
        const auto ms = limit.count();
        const std::string span = ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds"
                                                : std::to_string(ms) + " milliseconds";
        ended.emplace_back(e, "Operation timed out: no data received for " + span + ".");
      }
    }
    for (auto& [e, text] : ended) {
      auto it = active.find(e);
      std::unique_ptr<Transfer> t = std::move(it->second);
      active.erase(it);
      --watched;
      curl_multi_remove_handle(multi, e);
      t->finish(err(text));
    }
  }

  void run() {
    for (;;) {
      {
        std::lock_guard lock(mu);
        if (stopping) break;
      }
      start_queued();
      int running = 0;
      curl_multi_perform(multi, &running);
      collect_finished();
      end_stopped_transfers();
      curl_multi_poll(multi, nullptr, 0, watched > 0 ? 100 : 1000, nullptr);
    }
    for (auto& [e, t] : active) {
      curl_multi_remove_handle(multi, e);
      t->finish(err(kStoppedText));
    }
    active.clear();
    std::deque<std::unique_ptr<Transfer>> rest;
    {
      std::lock_guard lock(mu);
      rest.swap(queued);
    }
    for (auto& t : rest) t->finish(err(kStoppedText));
  }
};

Engine::Engine(EngineOptions options) : impl_(std::make_unique<Impl>()) {
  global_init();
  impl_->options = options;
  if (const char* f = std::getenv("SSL_CERT_FILE"); f != nullptr && *f != '\0')
    impl_->cert_file = f;
  impl_->multi = curl_multi_init();
  curl_multi_setopt(impl_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, options.max_connections_per_host);
  curl_multi_setopt(impl_->multi, CURLMOPT_MAXCONNECTS, options.max_idle_connections);
  curl_multi_setopt(impl_->multi, CURLMOPT_PIPELINING,
                    options.multiplex ? CURLPIPE_MULTIPLEX : CURLPIPE_NOTHING);
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

Engine::~Engine() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  curl_multi_wakeup(impl_->multi);
  impl_->thread.join();
  curl_multi_cleanup(impl_->multi);
}

std::future<Result<Response>> Engine::fetch(Request request) {
  auto promise = std::make_shared<std::promise<Result<Response>>>();
  auto future = promise->get_future();
  fetch(std::move(request), [promise](Result<Response> r) { promise->set_value(std::move(r)); });
  return future;
}

void Engine::fetch(Request request, std::function<void(Result<Response>)> done) {
  auto t = std::make_unique<Transfer>();
  t->req = std::move(request);
  t->done = std::move(done);
  impl_->submit(std::move(t));
}

void Engine::stream(Request request, StreamSink sink) {
  auto t = std::make_unique<Transfer>();
  t->req = std::move(request);
  t->sink = std::move(sink);
  t->streaming = true;
  impl_->submit(std::move(t));
}

void Engine::set_test_routing(TestRouting routing) {
  auto r = std::make_shared<Routing>();
  r->connect_to = std::move(routing.connect_to);
  if (!routing.extra_ca_file.empty()) r->ca = ExtraCa::load(routing.extra_ca_file);
  std::lock_guard lock(impl_->mu);
  impl_->routing = std::move(r);
}

}  // namespace qx::http
