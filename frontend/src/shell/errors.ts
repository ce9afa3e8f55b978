// Turning a rejected bridge call into the text the views show: an error
// object's message (the preview), otherwise the rejection itself, which in the
// application is already the backend's sentence.
export function errorText(rejection: unknown): string {
  if (rejection instanceof Error) return rejection.message;
  return String(rejection);
}
