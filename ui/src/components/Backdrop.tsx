export function Backdrop() {
  return (
    <div className="backdrop" aria-hidden="true">
      <div className="backdrop-glow backdrop-glow-violet" />
      <div className="backdrop-glow backdrop-glow-cyan" />
      <div className="backdrop-highlight" />
    </div>
  );
}
