import { useId } from "react";

export const LOGO_NAME = "Orlune";

// The product's mark: a rounded square in the brand gradient holding the
// initial "O" as a stroked monogram with a soft glow beneath it.
export function LogoMark() {
  // Colons from useId are awkward inside url(#...) references.
  const id = `logo${useId().replace(/:/g, "")}`;
  const gradient = `${id}-fill`;
  const glow = `${id}-glow`;
  const monogram = <ellipse cx="48" cy="46.5" rx="11" ry="17.5" />;
  return (
    <svg className="logo-mark" width="88" height="88" viewBox="0 0 96 96" role="img" aria-label={LOGO_NAME}>
      <defs>
        <linearGradient id={gradient} gradientUnits="userSpaceOnUse" x1="8" y1="8" x2="88" y2="88">
          <stop offset="0" stopColor="#4F46E5" />
          <stop offset="1" stopColor="#06B6D4" />
        </linearGradient>
        <filter id={glow} x="-40%" y="-40%" width="180%" height="180%">
          <feGaussianBlur stdDeviation="6" />
        </filter>
      </defs>
      <rect x="8" y="8" width="80" height="80" rx="22" fill={`url(#${gradient})`} />
      <g fill="none" stroke="#F8FAFC" strokeWidth="6" strokeLinecap="round">
        <g filter={`url(#${glow})`}>{monogram}</g>
        {monogram}
      </g>
    </svg>
  );
}
