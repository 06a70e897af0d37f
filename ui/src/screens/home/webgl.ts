// Whether this web view can draw WebGL at all, asked once on a canvas of its
// own that is let go at once. Without it the preview stays empty instead of
// failing on every rebuild.
let known: boolean | null = null;

export function webglAvailable(): boolean {
  if (known !== null) return known;
  try {
    const probe = document.createElement("canvas");
    const gl = probe.getContext("webgl2") ?? probe.getContext("webgl");
    known = gl !== null;
    gl?.getExtension("WEBGL_lose_context")?.loseContext();
  } catch {
    known = false;
  }
  return known;
}
