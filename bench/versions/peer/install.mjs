// The peer's side of the version-install benchmark: installs one version (jar,
// libraries, assets) from the fake internet and prints one JSON line with its
// times in milliseconds. Connections go straight to the fake internet's port
// under the real host names (SNI), as ours do.
//
//   node install.mjs <port> <ca file> <version id> <version json url> <game dir>
import { readFileSync } from 'node:fs';
import { Agent, buildConnector, interceptors, setGlobalDispatcher } from 'undici';
import { installVersion, installLibraries, installAssets } from '@xmcl/installer';

const [port, caFile, id, url, gameDir] = process.argv.slice(2);
const tls = buildConnector({ ca: readFileSync(caFile) });
const agent = new Agent({
  connect: (opts, done) =>
    tls({ ...opts, hostname: '127.0.0.1', host: '127.0.0.1', port: Number(port),
          servername: opts.servername || opts.hostname }, done),
});
setGlobalDispatcher(agent);
// The peer's downloads expect a dispatcher that follows redirects, as its own default does.
const dispatcher = agent.compose(interceptors.redirect({ maxRedirections: 5 }));

const t0 = performance.now();
const resolved = await installVersion({ id, url }, gameDir, { dispatcher });
const t1 = performance.now();
await installLibraries(resolved, { dispatcher });
const t2 = performance.now();
await installAssets(resolved, { dispatcher });
const t3 = performance.now();
console.log(JSON.stringify({ version: t1 - t0, libraries: t2 - t1, assets: t3 - t2, total: t3 - t0 }));
await agent.close();
