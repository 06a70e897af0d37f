// Player heads come from a public head-image service by name; the account's
// UUID plays no part. Every avatar falls back to the drawn default face.

const HEAD_SERVICE = "https://mc-heads.net";

export function avatarUrl(name: string, size: number): string {
  const trimmed = name.trim();
  return `${HEAD_SERVICE}/avatar/${encodeURIComponent(trimmed === "" ? "Steve" : trimmed)}/${size}`;
}

const SKIN = "#B58463";
const HAIR = "#3B2516";

// The default face, row by row (8 x 8).
export const DEFAULT_FACE: readonly (readonly string[])[] = (() => {
  const rows = Array.from({ length: 8 }, () => Array<string>(8).fill(SKIN));
  rows[0]!.fill(HAIR);
  rows[1]!.fill(HAIR);
  rows[2]![0] = HAIR;
  rows[2]![7] = HAIR;
  rows[4]![1] = "#FFFFFF";
  rows[4]![6] = "#FFFFFF";
  rows[4]![2] = "#463783";
  rows[4]![5] = "#463783";
  rows[5]![3] = "#9A6B4C";
  rows[5]![4] = "#9A6B4C";
  for (let x = 2; x <= 5; x++) rows[6]![x] = "#6B4226";
  return rows;
})();

function faceSvg(): string {
  const cells = DEFAULT_FACE.flatMap((row, y) =>
    row.map((fill, x) => `<rect x="${x}" y="${y}" width="1" height="1" fill="${fill}"/>`),
  );
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8" shape-rendering="crispEdges">${cells.join("")}</svg>`;
}

export const defaultAvatar = `data:image/svg+xml;utf8,${encodeURIComponent(faceSvg())}`;
