import { useState } from "react";
import { avatarUrl, defaultAvatar } from "../shared/avatar";

// A player's head; the drawn default face when the image does not load.
export function Avatar({ name, size, className = "" }: { name: string; size: number; className?: string }) {
  const [failed, setFailed] = useState(false);
  return (
    <img
      src={failed ? defaultAvatar : avatarUrl(name, size)}
      onError={() => setFailed(true)}
      width={size}
      height={size}
      alt=""
      draggable={false}
      className={`pixelated shrink-0 rounded-md ${className}`}
    />
  );
}
