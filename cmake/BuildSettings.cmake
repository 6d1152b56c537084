# Build settings: addresses, default keys and tokens. Each is a cache variable compiled into
# build_settings.h; at run time a VORLO_<NAME> environment variable overrides it (see
# platform/kit/build_config.h). No key or token is a literal in the sources.
set(VORLO_CHAT_ENDPOINT "https://ai.vorlo.app/openai/v1/chat/completions" CACHE STRING "Default chat-completions URL")
set(VORLO_CHAT_KEY "YOUR_API_KEY_HERE" CACHE STRING "Default chat-completions API key (the placeholder means: no key, ask the user)")
set(VORLO_ACCOUNT_SERVER "https://api.vorlo.app" CACHE STRING "Account server base address")
set(VORLO_DIGEST_URL "https://digest.vorlo.app" CACHE STRING "Morning digest service address (the app asks it for /api/mrzb)")
set(VORLO_VOICE_OTA_URL "https://voice.vorlo.app/xiaozhi/ota/" CACHE STRING "Voice server activation endpoint")
set(VORLO_VOICE_WS_URL "wss://voice.vorlo.app/xiaozhi/v1/" CACHE STRING "Voice server default WebSocket address")
set(VORLO_VOICE_TOKEN "" CACHE STRING "Default voice WebSocket bearer token (empty: the activation reply must give one)")
set(VORLO_BADGE_HOST "https://api.vorlo.app/badges" CACHE STRING "Achievement badge image host")
set(VORLO_AVATAR_HOST "https://api.vorlo.app/avatars" CACHE STRING "Avatar image host")
set(VORLO_REGISTER_SITE "https://vorlo.app/register" CACHE STRING "Registration site")
set(VORLO_FEEDBACK_ADDRESS "feedback@vorlo.app" CACHE STRING "Feedback e-mail address")
set(VORLO_GEOCODER_URL "" CACHE STRING "Nominatim-compatible reverse geocoder base address (empty: coordinates only)")

set(VORLO_SETTING_NAMES CHAT_ENDPOINT CHAT_KEY ACCOUNT_SERVER DIGEST_URL VOICE_OTA_URL
    VOICE_WS_URL VOICE_TOKEN BADGE_HOST AVATAR_HOST REGISTER_SITE FEEDBACK_ADDRESS GEOCODER_URL)
set(VORLO_SETTINGS_BODY "")
foreach(name IN LISTS VORLO_SETTING_NAMES)
  string(APPEND VORLO_SETTINGS_BODY "inline constexpr const char k${name}[] = R\"vorlo(${VORLO_${name}})vorlo\";\n")
endforeach()
string(APPEND VORLO_SETTINGS_BODY "inline constexpr const char kVERSION[] = \"${PROJECT_VERSION}\";\n")
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
