export const SPINNER_NAME = "Loading";

export function Spinner() {
  return <div className="spinner" role="status" aria-label={SPINNER_NAME} />;
}
