// Artwork drawn for this launcher: the logo, the Microsoft squares and the
// Discord glyph, as inline SVG.

export function Logo({ size = 36 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 48 48" aria-hidden="true">
      <defs>
        <linearGradient id="qrx-logo-fill" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#A78BFA" />
          <stop offset="0.55" stopColor="#6366F1" />
          <stop offset="1" stopColor="#38BDF8" />
        </linearGradient>
      </defs>
      {/* A cut stone seen from above: a quarry block with a notch. */}
      <path d="M24 3 43 14v20L24 45 5 34V14Z" fill="url(#qrx-logo-fill)" />
      <path d="M24 3 43 14 24 25 5 14Z" fill="#fff" fillOpacity="0.22" />
      <path d="M24 25v20" stroke="#0B1020" strokeOpacity="0.35" strokeWidth="1.5" />
      <circle cx="24" cy="25" r="7.5" fill="none" stroke="#fff" strokeWidth="3.2" />
      <path d="m28.5 29.5 6 6" stroke="#fff" strokeWidth="3.2" strokeLinecap="round" />
    </svg>
  );
}

export function MicrosoftLogo({ size = 18 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 21 21" aria-hidden="true">
      <rect x="0" y="0" width="10" height="10" fill="#F25022" />
      <rect x="11" y="0" width="10" height="10" fill="#7FBA00" />
      <rect x="0" y="11" width="10" height="10" fill="#00A4EF" />
      <rect x="11" y="11" width="10" height="10" fill="#FFB900" />
    </svg>
  );
}

// A rounded game-pad face with two eyes: the community link's glyph.
export function DiscordGlyph({ size = 18 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden="true">
      <path
        d="M5.5 5.5C8 4.3 10 4 12 4s4 .3 6.5 1.5C20.4 8.3 21.5 11.5 21.5 16c-1.7 1.5-3.6 2.4-5.6 3l-1.2-2c-1.7.4-3.7.4-5.4 0l-1.2 2c-2-.6-3.9-1.5-5.6-3 0-4.5 1.1-7.7 3-10.5Z"
        fill="currentColor"
      />
      <circle cx="9" cy="12.5" r="1.7" fill="#0B1020" />
      <circle cx="15" cy="12.5" r="1.7" fill="#0B1020" />
    </svg>
  );
}
