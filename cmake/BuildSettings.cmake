# The launcher's build settings. Defaults are placeholders from ranges reserved for
# documentation (192.0.2.0/24, .example) so that a build never reaches a real host by
# accident; operators set the real values at configure time (-D...=...).
set(MIVO_DEFAULT_SERVER "192.0.2.10:22005" CACHE STRING
    "Default game server address: a host name or IPv4 address, colon, a port (1-65535)")
set(MIVO_WEB_HOST "status.mivo-dm.example" CACHE STRING
    "Host name of the web host that serves /online.json over HTTPS, or several separated by commas: the main one, then mirrors tried when it does not answer")
# The main one names the update manifest's default address.
string(REPLACE "," ";" _web_hosts "${MIVO_WEB_HOST}")
list(GET _web_hosts 0 MIVO_WEB_HOST_MAIN)
# An address the launcher fetches from or posts to: -DNAME, else the profile's value; empty:
# none. https://host/path, or http:// to this machine (tests).
function(mivo_service_url name from_profile description)
  set(${name} "" CACHE STRING "${description}")
  set(_value "${${name}}")
  if(_value STREQUAL "")
    set(_value "${from_profile}")
  endif()
  if(NOT _value STREQUAL "" AND NOT _value MATCHES "^(https://[A-Za-z0-9.-]+(:[0-9]+)?|http://(localhost|127\\.[0-9.]+)(:[0-9]+)?)/[!-~]*$")
    message(FATAL_ERROR "${name}='${_value}' is not valid (https://host/path, or http:// to a loopback host)")
  endif()
  set(${name} "${_value}" PARENT_SCOPE)
endfunction()
mivo_service_url(MIVO_NEWS_URL "${MIVO_PROFILE_NEWS_URL}"
  "The news feed's address (Atom or RSS; https://, or http:// to a loopback host); empty: the profile's \"news\", or no news")
mivo_service_url(MIVO_CRASH_REPORT_URL "${MIVO_PROFILE_CRASH_URL}"
  "The crash receiver's minidump upload address (https://, or http:// to a loopback host); empty: the profile's crashReports.url, or none")
set(MIVO_CRASH_REPORT_SHARE "${MIVO_PROFILE_CRASH_SHARE}")
set(MIVO_CRASH_REPORTS_PER_DAY "${MIVO_PROFILE_CRASH_PER_DAY}")
set(MIVO_SUPPORT_EMAIL "" CACHE STRING
    "Support e-mail address shown in the settings and the players' README (empty: the profile's \"support\")")
# The address in force: -D wins over the profile.
if(MIVO_SUPPORT_EMAIL STREQUAL "")
  set(MIVO_SUPPORT_EMAIL "${MIVO_PROFILE_SUPPORT_EMAIL}")
endif()
set(MIVO_SUPPORT_EMAIL_IN_FORCE "${MIVO_SUPPORT_EMAIL}" CACHE INTERNAL "the support address in force")
set(MIVO_VERSION "${PROJECT_VERSION}" CACHE STRING
    "The launcher's version (three decimal numbers): the version resource, the page's label, the release's name")
set(MIVO_UPDATE_KEYS "" CACHE STRING
    "The operator's update signing keys, one to four, comma-separated: each the base64 of an ECDSA P-256 public key's 65-byte uncompressed point (scripts/update-key.sh); a manifest signed by any of them is taken; empty turns updating off")
set(MIVO_UPDATE_KEY "" CACHE STRING
    "One update signing key: taken as MIVO_UPDATE_KEYS of one key when MIVO_UPDATE_KEYS is empty")
# Each kind of launcher has a manifest of its own, offering files of its kind.
if(WIN32)
  set(MIVO_UPDATE_PLATFORM "windows-x64")
else()
  set(MIVO_UPDATE_PLATFORM "linux-x64")
endif()
# For the release scripts, which take a build's names, keys and kind from its folder.
set(MIVO_UPDATE_PLATFORM_IN_FORCE "${MIVO_UPDATE_PLATFORM}" CACHE INTERNAL "the kind of launcher")
set(MIVO_UPDATE_URL "https://${MIVO_WEB_HOST_MAIN}/launcher/${MIVO_UPDATE_PLATFORM}/latest.json" CACHE STRING
    "The update manifest's address: https://, or http:// to a loopback host")
set(MIVO_ACCOUNT_URL "http://localhost:8085" CACHE STRING
    "Base URL of the account service (http:// or https://, host, optional port), or several separated by commas: the main one, then mirrors tried when it does not answer; the page's account requests go through the launcher")
set(MIVO_RUNTIME_BOOTSTRAPPER_URL "https://go.microsoft.com/fwlink/p/?LinkId=2124703" CACHE STRING
    "Where a Windows launcher without the WebView2 Runtime downloads Microsoft's Evergreen Bootstrapper (https://, or http:// to a loopback host)")
set(MIVO_RUNTIME_SIGNER "Microsoft Corporation" CACHE STRING
    "The name the bootstrapper's Authenticode signer must have")

function(mivo_check_setting name pattern)
  if(NOT "${${name}}" MATCHES "${pattern}")
    message(FATAL_ERROR "${name}='${${name}}' is not valid (expected to match ${pattern})")
  endif()
endfunction()

# CMake's regular expressions have no {n} counts: the octet is spelled out four times.
set(_octet "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])")
# A server address: a host name (dotted labels of letters, digits and '-') or an IPv4
# address (all digits and dots: then four octets), a colon, a port from 1 to 65535.
set(_port "(6553[0-5]|655[0-2][0-9]|65[0-4][0-9][0-9]|6[0-4][0-9][0-9][0-9]|[1-5][0-9][0-9][0-9][0-9]|[1-9][0-9]?[0-9]?[0-9]?)")
set(_label "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
function(mivo_check_server name value)
  if(value MATCHES "^[0-9.]+:")
    set(_pattern "^${_octet}\\.${_octet}\\.${_octet}\\.${_octet}:${_port}$")
  else()
    set(_pattern "^${_label}(\\.${_label})*:${_port}$")
  endif()
  if(NOT "${value}" MATCHES "${_pattern}")
    message(FATAL_ERROR "${name}='${value}' is not a server address (a host name or IPv4 address, a colon, a port from 1 to 65535)")
  endif()
endfunction()
mivo_check_server(MIVO_DEFAULT_SERVER "${MIVO_DEFAULT_SERVER}")
# Where the server used to be (the profile's server.previousServers), for the program.
set(MIVO_PREVIOUS_SERVERS_CPP "")
list(LENGTH MIVO_PREVIOUS_SERVERS MIVO_PREVIOUS_SERVER_COUNT)
foreach(_previous IN LISTS MIVO_PREVIOUS_SERVERS)
  mivo_check_server("profile server.previousServers" "${_previous}")
  string(APPEND MIVO_PREVIOUS_SERVERS_CPP "\"${_previous}\", ")
endforeach()
# The launchers this one replaces (the profile's replaces), for the program.
set(MIVO_REPLACED_SHORT_NAMES_CPP "")
list(LENGTH MIVO_REPLACED_SHORT_NAMES MIVO_REPLACED_COUNT)
foreach(_replaced IN LISTS MIVO_REPLACED_SHORT_NAMES)
  string(APPEND MIVO_REPLACED_SHORT_NAMES_CPP "\"${_replaced}\", ")
endforeach()
mivo_check_setting(MIVO_WEB_HOST "^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(,[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?)*$")
mivo_check_setting(MIVO_RUNTIME_BOOTSTRAPPER_URL "^https://[A-Za-z0-9.-]+(:[0-9]+)?/[!-~]*$")
mivo_check_setting(MIVO_RUNTIME_SIGNER "^[^\"\\]+$")
mivo_check_setting(MIVO_SUPPORT_EMAIL "^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+$")
mivo_check_setting(MIVO_VERSION "^(0|[1-9][0-9]?[0-9]?[0-9]?)\\.(0|[1-9][0-9]?[0-9]?[0-9]?)\\.(0|[1-9][0-9]?[0-9]?[0-9]?)$")
string(REPLACE "." ";" _version_parts "${MIVO_VERSION}")
list(GET _version_parts 0 MIVO_VERSION_MAJOR)
list(GET _version_parts 1 MIVO_VERSION_MINOR)
list(GET _version_parts 2 MIVO_VERSION_PATCH)
# The main address, then mirrors, comma-separated; each one checked.
string(REPLACE "," ";" _account_urls "${MIVO_ACCOUNT_URL}")
if(MIVO_ACCOUNT_URL STREQUAL "" OR MIVO_ACCOUNT_URL MATCHES ",$|^,|,,")
  message(FATAL_ERROR "MIVO_ACCOUNT_URL='${MIVO_ACCOUNT_URL}' is not valid (one URL, or several separated by commas)")
endif()
foreach(_account_url IN LISTS _account_urls)
  set(MIVO_ONE_ACCOUNT_URL "${_account_url}")
  mivo_check_setting(MIVO_ONE_ACCOUNT_URL
    "^https?://[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:(6553[0-5]|655[0-2][0-9]|65[0-4][0-9][0-9]|6[0-4][0-9][0-9][0-9]|[1-5][0-9][0-9][0-9][0-9]|[1-9][0-9]?[0-9]?[0-9]?))?$")
endforeach()

# The keys in force: MIVO_UPDATE_KEYS, or MIVO_UPDATE_KEY as a set of one.
if(MIVO_UPDATE_KEYS STREQUAL "")
  set(MIVO_UPDATE_KEYS_IN_FORCE "${MIVO_UPDATE_KEY}")
elseif(NOT MIVO_UPDATE_KEY STREQUAL "" AND NOT MIVO_UPDATE_KEY STREQUAL MIVO_UPDATE_KEYS)
  message(FATAL_ERROR "set MIVO_UPDATE_KEYS or MIVO_UPDATE_KEY, not both")
else()
  set(MIVO_UPDATE_KEYS_IN_FORCE "${MIVO_UPDATE_KEYS}")
endif()
set(MIVO_UPDATE_KEYS_IN_FORCE "${MIVO_UPDATE_KEYS_IN_FORCE}" CACHE INTERNAL "the update keys in force")
# 65 bytes in base64 are 88 characters, the last one padding; the point starts with 0x04.
if(NOT MIVO_UPDATE_KEYS_IN_FORCE STREQUAL "")
  string(REPLACE "," ";" _keys "${MIVO_UPDATE_KEYS_IN_FORCE}")
  list(LENGTH _keys _key_count)
  set(_unique "${_keys}")
  list(REMOVE_DUPLICATES _unique)
  list(LENGTH _unique _unique_count)
  if(_key_count GREATER 4 OR NOT _unique_count EQUAL _key_count)
    message(FATAL_ERROR "MIVO_UPDATE_KEYS holds ${_key_count} keys: one to four different ones, comma-separated")
  endif()
  foreach(_key IN LISTS _keys)
    string(LENGTH "${_key}" _key_length)
    if(NOT _key_length EQUAL 88 OR NOT _key MATCHES "^B[A-Za-z0-9+/]+=$")
      message(FATAL_ERROR "MIVO_UPDATE_KEYS: '${_key}' is not the base64 of a 65-byte point (88 characters, from scripts/update-key.sh)")
    endif()
  endforeach()
endif()
mivo_check_setting(MIVO_UPDATE_URL
  "^(https://[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?|http://(localhost|127\\.${_octet}\\.${_octet}\\.${_octet}|\\[::1\\]))(:[0-9]+)?/[A-Za-z0-9._~%/-]*$")

set(MIVO_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in"
               "${MIVO_GENERATED_DIR}/mivo/build_settings.h" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/version.h.in" "${MIVO_GENERATED_DIR}/mivo/version.h"
               @ONLY)
