export function formatBytes(n: number): string {
  if (n < 1024) return `${n} B`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / 1048576).toFixed(1)} MB`;
}

export function formatPlayTime(seconds: number | null | undefined): string {
  const s = seconds ?? 0;
  if (s < 60) return `${s}s`;
  const hours = Math.floor(s / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  return hours > 0 ? `${hours}h ${minutes}m` : `${minutes}m`;
}

// "fabric" -> "Fabric": the first letter in upper case, the rest as it is.
export function capitalized(word: string): string {
  return word.charAt(0).toUpperCase() + word.slice(1);
}
