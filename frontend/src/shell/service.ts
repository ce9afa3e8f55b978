// The Corvane service's website, used where the snapshot names no issuer and
// for the preview's sample addresses.
export const serviceWebAddress = "https://corvane.app";
export const serviceDomain = "corvane.app";
