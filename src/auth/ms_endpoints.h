/*
 * Holds the fixed addresses, OAuth scope and relying-party names used by the sign-in and token
 * chain, as compile-time string views.
 */
#pragma once
// The outside services of the Microsoft sign-in and the token chain.

#include <string_view>

namespace qx::auth {

inline constexpr std::string_view kMsAuthorizeUrl = "https://login.live.com/oauth20_authorize.srf";
inline constexpr std::string_view kMsTokenUrl = "https://login.live.com/oauth20_token.srf";
// 42 characters: the navigation handler compares exactly this prefix.
inline constexpr std::string_view kMsRedirectUrl = "https://login.live.com/oauth20_desktop.srf";
// Space-separated OAuth scopes; offline_access is the standard scope that asks for a refresh
// token.
inline constexpr std::string_view kMsScope = "XboxLive.signin offline_access";

// The bare host is sent as the SiteName in the Xbox Live request body, apart from the full address
// below.
inline constexpr std::string_view kXboxUserAuthHost = "user.auth.xboxlive.com";
inline constexpr std::string_view kXboxUserAuthUrl =
    "https://user.auth.xboxlive.com/user/authenticate";
// Relying parties set each token's audience: this one goes into the Xbox Live user request, and
// the Minecraft one into the XSTS request.
inline constexpr std::string_view kXboxRelyingParty = "http://auth.xboxlive.com";
inline constexpr std::string_view kXstsAuthorizeUrl =
    "https://xsts.auth.xboxlive.com/xsts/authorize";
inline constexpr std::string_view kMinecraftRelyingParty = "rp://api.minecraftservices.com/";
inline constexpr std::string_view kMcLoginUrl =
    "https://api.minecraftservices.com/authentication/login_with_xbox";
inline constexpr std::string_view kMcEntitlementsUrl =
    "https://api.minecraftservices.com/entitlements/mcstore";
inline constexpr std::string_view kMcProfileUrl =
    "https://api.minecraftservices.com/minecraft/profile";

// Breaks the build if the redirect address changes length, since the prefix comparison depends on
// it.
static_assert(kMsRedirectUrl.size() == 42);

}  // namespace qx::auth
