import { avatarUrl, defaultAvatar } from "./avatar";
import { useAllowedImage } from "./useAllowedImage";

// A player's head; the drawn default face when the image does not load. The
// failure belongs to one image: another name or size tries its own, and the
// same one tries again once its host is allowed.
export function Avatar({ name, size, className = "" }: { name: string; size: number; className?: string }) {
  const src = avatarUrl(name, size);
  const { failed, attempt, onError } = useAllowedImage(src);
  return (
    <img
      key={attempt}
      src={failed ? defaultAvatar : src}
      onError={onError}
      width={size}
      height={size}
      alt=""
      draggable={false}
      className={`pixelated shrink-0 rounded-md ${className}`}
    />
  );
}
