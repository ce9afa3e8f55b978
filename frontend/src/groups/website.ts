// The service's web site as the groups' views name it: the snapshot's issuer,
// else the service's default address.
import { serviceWebAddress } from "../shell/service";

export function websiteBase(issuer: string | null | undefined): string {
  return issuer?.trim() || serviceWebAddress;
}

/** The host name shown in sentences ("Publish on corvane.app"). */
export function websiteName(base: string): string {
  try {
    return new URL(base).host || base;
  } catch {
    return base;
  }
}
