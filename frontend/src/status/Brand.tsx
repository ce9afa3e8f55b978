// The product's mark and wordmark.

export function BrandMark({ size = 20 }: { size?: number }) {
  return (
    <svg className="brand-mark" width={size} height={size} viewBox="0 0 20 20" aria-hidden="true" focusable="false">
      <rect x="1" y="1" width="18" height="18" rx="5" fill="none" stroke="currentColor" strokeWidth="1.8" />
      <path d="M13.6 6.6a4.6 4.6 0 1 0 0 6.8" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" />
      <circle cx="13.4" cy="10" r="1.3" fill="currentColor" />
    </svg>
  );
}

export function BrandWordmark({ size = 15 }: { size?: number }) {
  return (
    <div className="brand-wordmark" role="heading" aria-level={1} aria-label="corvane">
      <BrandMark size={Math.round(size * 1.35)} />
      <span className="brand-word" style={{ fontSize: size }} aria-hidden="true">
        corvane
      </span>
    </div>
  );
}
