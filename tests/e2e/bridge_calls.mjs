// Commands called from node the way the page calls them: a POST of {cmd, args}
// to the bridge's /invoke with its token as the bearer.
//
//   const { origin, token, invoke, value } = bridgeCalls(bridgeUrl);
//   const profiles = await value("profiles_list");
//
// `invoke` answers the envelope and fails the test on a status other than 200;
// `value` answers the value of an ok envelope and fails on any other envelope.
// Options, for suites that have always called differently:
//   checkStatus: false      leaves the status to the envelope's own checks;
//   jsonContentType: false  sends the body without a Content-Type.
import { assert, assertEqual } from "./harness.mjs";

export function bridgeCalls(bridgeUrl, { checkStatus = true, jsonContentType = true } = {}) {
  const url = new URL(bridgeUrl);
  const origin = url.origin;
  const token = url.searchParams.get("token");
  const headers = { Authorization: `Bearer ${token}` };
  if (jsonContentType) headers["Content-Type"] = "application/json";

  async function invoke(cmd, args = {}) {
    const r = await fetch(`${origin}/invoke`, { method: "POST", headers, body: JSON.stringify({ cmd, args }) });
    if (checkStatus) assertEqual(r.status, 200, `${cmd} status`);
    return r.json();
  }
  async function value(cmd, args = {}) {
    const envelope = await invoke(cmd, args);
    assert(envelope.ok === true, `${cmd}: ${JSON.stringify(envelope)}`);
    return envelope.value;
  }
  return { origin, token, invoke, value };
}
