import { useState } from "react";
import { avatarUrl, defaultAvatar } from "./avatar";

// A player's head; the drawn default face when the image does not load. The
// failure belongs to one image: another name or size tries its own.
export function Avatar({ name, size, className = "" }: { name: string; size: number; className?: string }) {
  const src = avatarUrl(name, size);
  const [failedSrc, setFailedSrc] = useState<string | null>(null);
  return (
    <img
      src={failedSrc === src ? defaultAvatar : src}
      onError={() => setFailedSrc(src)}
      width={size}
      height={size}
      alt=""
      draggable={false}
      className={`pixelated shrink-0 rounded-md ${className}`}
    />
  );
}
