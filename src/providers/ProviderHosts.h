#pragma once

// The host names that Google and Microsoft publish for their APIs and sign-in endpoints, kept
// in this one place. Only the paths belong to the clients; every client also takes its endpoint
// URLs as construction arguments, so that tests point it at a server of their own.
namespace quorvane::providerhosts {

// Google Calendar API v3, and the host of Google's API scope URLs.
inline constexpr char googleAPI[] = "www.googleapis.com";
// Google's OpenID Connect user information.
inline constexpr char googleOpenIDConnect[] = "openidconnect.googleapis.com";
// Google's OAuth 2.0 authorization endpoint.
inline constexpr char googleAccounts[] = "accounts.google.com";
// Google's OAuth 2.0 token and revocation endpoints.
inline constexpr char googleOAuth[] = "oauth2.googleapis.com";
// Microsoft Graph in the public cloud, and the host of Graph's resource scope URLs.
inline constexpr char microsoftGraph[] = "graph.microsoft.com";
// The Microsoft identity platform's authorization and token endpoints.
inline constexpr char microsoftIdentity[] = "login.microsoftonline.com";

} // namespace quorvane::providerhosts
