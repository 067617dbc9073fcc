# The operator profile: one JSON file that makes the launcher a server's own (names, the
# server card, links, support address, pictures, icon, the account service's mail).
# Chosen with -DMIVO_PROFILE=path (default profile/mivo-dm.json); every member is checked
# here, and a profile that is not valid stops the configure step with the member and the
# reason. What it gives is set as MIVO_<NAME> variables (and kept in the cache as INTERNAL
# entries, for the scripts that read a build folder), and copied to
# generated/profile.json for the page packer.
set(MIVO_PROFILE "${PROJECT_SOURCE_DIR}/profile/mivo-dm.json" CACHE FILEPATH
    "The operator profile (JSON): names, links, pictures, capacity; see docs/operators.md")
if(NOT IS_ABSOLUTE "${MIVO_PROFILE}")
  set(MIVO_PROFILE "${PROJECT_SOURCE_DIR}/${MIVO_PROFILE}")
endif()
if(NOT EXISTS "${MIVO_PROFILE}")
  message(FATAL_ERROR "profile ${MIVO_PROFILE}: no such file")
endif()
file(READ "${MIVO_PROFILE}" _profile)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${MIVO_PROFILE}")
get_filename_component(_profile_dir "${MIVO_PROFILE}" DIRECTORY)

function(_mivo_profile_fail member reason)
  message(FATAL_ERROR "profile ${MIVO_PROFILE}: ${member}: ${reason}")
endfunction()

# An optional member: its text, or DEFAULT when it is missing; one that is there must match
# PATTERN (REASON says what it must be otherwise).
function(_mivo_profile_optional out member default pattern reason)
  string(JSON _value ERROR_VARIABLE _error GET "${_profile}" ${member})
  if(_error)
    set(_value "${default}")
  elseif(NOT _value MATCHES "${pattern}")
    _mivo_profile_fail(${member} "'${_value}' ${reason}")
  endif()
  set(${out} "${_value}" PARENT_SCOPE)
endfunction()

# The member at PATH (names or indexes, as string(JSON) takes them), as text.
function(_mivo_profile_get out)
  string(JSON _value ERROR_VARIABLE _error GET "${_profile}" ${ARGN})
  string(REPLACE ";" "." _member "${ARGN}")
  if(_error)
    _mivo_profile_fail("${_member}" "missing or not readable (${_error})")
  endif()
  set(${out} "${_value}" PARENT_SCOPE)
endfunction()

# A name shown to players or written into the program: 1 to 64 characters, no quotes,
# backslashes, markup characters or line breaks.
string(ASCII 9 _tab)
string(ASCII 10 _newline)
string(ASCII 13 _return)
# The number of characters (not bytes) in UTF-8 text: every byte but the continuation
# bytes (0x80-0xBF) starts one.
function(_mivo_character_count out text)
  string(HEX "${text}" _hex)
  string(REGEX MATCHALL "[0-9a-f][0-9a-f]" _bytes "${_hex}")
  list(FILTER _bytes EXCLUDE REGEX "^[89ab]")
  list(LENGTH _bytes _count)
  set(${out} ${_count} PARENT_SCOPE)
endfunction()

function(_mivo_profile_name out)
  _mivo_profile_get(_value ${ARGN})
  string(REPLACE ";" "." _member "${ARGN}")
  _mivo_character_count(_length "${_value}")
  if(_length EQUAL 0 OR _length GREATER 64)
    _mivo_profile_fail("${_member}" "'${_value}' must be 1 to 64 characters")
  endif()
  if(_value MATCHES "[\"\\\\<>&${_tab}${_newline}${_return}]" OR _value MATCHES "^ | $")
    _mivo_profile_fail("${_member}" "'${_value}' may hold no quote, backslash, < > &, line break, or space at either end")
  endif()
  set(${out} "${_value}" PARENT_SCOPE)
endfunction()

# A link: https:// only (the launcher opens it in the player's browser).
function(_mivo_profile_link out)
  _mivo_profile_get(_value ${ARGN})
  string(REPLACE ";" "." _member "${ARGN}")
  if(NOT _value MATCHES "^https://[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]+)?(/[A-Za-z0-9._~%/?=&+#:@!$',;*()-]*)?$")
    _mivo_profile_fail("${_member}" "'${_value}' is not an https:// address")
  endif()
  set(${out} "${_value}" PARENT_SCOPE)
endfunction()

# A file or folder named relative to the profile's folder, or absolute.
function(_mivo_profile_file out)
  _mivo_profile_get(_value ${ARGN})
  string(REPLACE ";" "." _member "${ARGN}")
  get_filename_component(_found "${_value}" ABSOLUTE BASE_DIR "${_profile_dir}")
  if(_value STREQUAL "" OR NOT EXISTS "${_found}")
    _mivo_profile_fail("${_member}" "'${_value}' names no file or folder")
  endif()
  set(${out} "${_found}" PARENT_SCOPE)
endfunction()

_mivo_profile_name(MIVO_PRODUCT_NAME product)
_mivo_profile_get(MIVO_SHORT_NAME shortName)
if(NOT MIVO_SHORT_NAME MATCHES "^[a-z][a-z0-9-]*[a-z0-9]$")
  _mivo_profile_fail(shortName "'${MIVO_SHORT_NAME}' must be lower-case letters, digits and '-' (it names files, folders, locks)")
endif()
string(LENGTH "${MIVO_SHORT_NAME}" _length)
if(_length GREATER 32)
  _mivo_profile_fail(shortName "'${MIVO_SHORT_NAME}' is longer than 32 characters")
endif()
_mivo_profile_name(MIVO_BRAND brand)
_mivo_profile_name(MIVO_ACCOUNT_NAME accountName)
_mivo_profile_name(MIVO_SERVER_NAME server name)
_mivo_profile_name(MIVO_SERVER_LABEL server label)
# Optional: addresses the server had before (a stored setting with one of them follows
# the server to its default address). Checked with the build settings' address rule.
set(MIVO_PREVIOUS_SERVERS "")
string(JSON _count ERROR_VARIABLE _error LENGTH "${_profile}" server previousServers)
if(NOT _error AND _count GREATER 0)
  math(EXPR _last "${_count} - 1")
  foreach(_i RANGE ${_last})
    _mivo_profile_get(_previous server previousServers ${_i})
    list(APPEND MIVO_PREVIOUS_SERVERS "${_previous}")
  endforeach()
endif()
# Optional: the launchers this one replaces (a renamed product): their short names and
# products. The launcher takes over the data folder of the first one it finds (log, kept
# sign-in) and takes updates signed for their products too, for the move.
set(MIVO_REPLACED_SHORT_NAMES "")
set(MIVO_REPLACED_PRODUCTS "")
string(JSON _count ERROR_VARIABLE _error LENGTH "${_profile}" replaces)
if(NOT _error AND _count GREATER 4)
  _mivo_profile_fail(replaces "names at most four launchers")
endif()
if(NOT _error AND _count GREATER 0)
  math(EXPR _last "${_count} - 1")
  foreach(_i RANGE ${_last})
    _mivo_profile_get(_replaced replaces ${_i} shortName)
    if(NOT _replaced MATCHES "^[a-z][a-z0-9-]*[a-z0-9]$" OR _replaced STREQUAL MIVO_SHORT_NAME)
      _mivo_profile_fail(replaces.${_i}.shortName "'${_replaced}' must be another launcher's short name (lower-case letters, digits and '-')")
    endif()
    _mivo_profile_name(_replaced_product replaces ${_i} product)
    list(APPEND MIVO_REPLACED_SHORT_NAMES "${_replaced}")
    list(APPEND MIVO_REPLACED_PRODUCTS "${_replaced_product}")
  endforeach()
endif()
_mivo_profile_get(MIVO_CAPACITY server capacity)
if(NOT MIVO_CAPACITY MATCHES "^[1-9][0-9]?[0-9]?[0-9]?[0-9]?[0-9]?$")
  _mivo_profile_fail(server.capacity "'${MIVO_CAPACITY}' must be a whole number from 1 to 999999")
endif()
_mivo_profile_link(MIVO_SITE_URL links site)
_mivo_profile_link(MIVO_PRIVACY_URL links privacy)
_mivo_profile_link(MIVO_TERMS_URL links terms)
string(JSON _count ERROR_VARIABLE _error LENGTH "${_profile}" links community)
if(_error)
  _mivo_profile_fail(links.community "must be a list of {\"label\", \"url\"} (${_error})")
endif()
if(_count GREATER 8)
  _mivo_profile_fail(links.community "at most 8 links")
endif()
if(_count GREATER 0)
  math(EXPR _last "${_count} - 1")
  foreach(_i RANGE ${_last})
    _mivo_profile_name(_label links community ${_i} label)
    _mivo_profile_link(_url links community ${_i} url)
  endforeach()
endif()
_mivo_profile_get(MIVO_PROFILE_SUPPORT_EMAIL support)
# Optional: the operator's news feed (Atom or RSS), shown on the dashboard.
_mivo_profile_optional(MIVO_PROFILE_NEWS_URL news "" "^https://[A-Za-z0-9.-]+(:[0-9]+)?/[!-~]*$"
                       "must be an https:// address with a path")
# Optional: the crash receiver (crashReports.url), the share of crashes sent (percent) and
# at most how many a day.
_mivo_profile_optional(MIVO_PROFILE_CRASH_URL "crashReports;url" "" "^https://[A-Za-z0-9.-]+(:[0-9]+)?/[!-~]*$"
                       "must be an https:// address with a path")
_mivo_profile_optional(MIVO_PROFILE_CRASH_SHARE "crashReports;share" 100 "^(100|[1-9]?[0-9])$"
                       "must be a whole percentage from 0 to 100")
_mivo_profile_optional(MIVO_PROFILE_CRASH_PER_DAY "crashReports;perDay" 3 "^([1-9]|[1-4][0-9]|50)$"
                       "must be from 1 to 50")
if(NOT MIVO_PROFILE_SUPPORT_EMAIL MATCHES "^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z0-9-]+$")
  _mivo_profile_fail(support "'${MIVO_PROFILE_SUPPORT_EMAIL}' is not an e-mail address")
endif()
_mivo_profile_file(MIVO_PICTURES_DIR pictures folder)
string(JSON _count ERROR_VARIABLE _error LENGTH "${_profile}" pictures slides)
if(_error OR NOT _count EQUAL 4)
  _mivo_profile_fail(pictures.slides "must be a list of four {\"file\", \"caption\"}")
endif()
foreach(_i RANGE 3)
  _mivo_profile_name(_caption pictures slides ${_i} caption)
  _mivo_profile_get(_file pictures slides ${_i} file)
  if(NOT _file MATCHES "^[a-z0-9_-]+\\.(jpg|jpeg|png)$" OR NOT EXISTS "${MIVO_PICTURES_DIR}/${_file}")
    _mivo_profile_fail(pictures.slides.${_i}.file "'${_file}' is not a .jpg or .png in ${MIVO_PICTURES_DIR}")
  endif()
endforeach()
_mivo_profile_get(_hero pictures hero)
if(NOT _hero MATCHES "^[a-z0-9_-]+\\.(jpg|jpeg|png)$" OR NOT EXISTS "${MIVO_PICTURES_DIR}/${_hero}")
  _mivo_profile_fail(pictures.hero "'${_hero}' is not a .jpg or .png in ${MIVO_PICTURES_DIR}")
endif()
_mivo_profile_file(MIVO_ICON_SOURCE icon)
if(NOT MIVO_ICON_SOURCE MATCHES "\\.(svg|ico)$")
  _mivo_profile_fail(icon "'${MIVO_ICON_SOURCE}' must be an .svg drawing or an .ico file")
endif()
# The icon the resource compiler takes: the committed rendering of the shipped drawing, the
# profile's own .ico, or its drawing rendered at build time (host/webview2/CMakeLists.txt).
if(MIVO_ICON_SOURCE STREQUAL "${PROJECT_SOURCE_DIR}/tools/icon/icon.svg")
  set(MIVO_ICON_FILE "${PROJECT_SOURCE_DIR}/resources/launcher.ico")
elseif(MIVO_ICON_SOURCE MATCHES "\\.ico$")
  set(MIVO_ICON_FILE "${MIVO_ICON_SOURCE}")
else()
  set(MIVO_ICON_FILE "${CMAKE_BINARY_DIR}/generated/launcher.ico")
endif()
# Optional: the window's class name (a second start finds the running window by it and its
# title); by default the short name, so that each profile's differs.
_mivo_profile_optional(MIVO_WINDOW_CLASS windowClass "${MIVO_SHORT_NAME}" "^[A-Za-z0-9._-]+$"
                       "must be letters, digits, '.', '_' and '-'")
_mivo_profile_name(MIVO_MAIL_SUBJECT mail subject)
_mivo_profile_name(MIVO_MAIL_SENDER_NAME mail senderName)

# The User-Agent's product token: the product's letters and digits.
string(REGEX REPLACE "[^A-Za-z0-9]" "" MIVO_USER_AGENT_NAME "${MIVO_PRODUCT_NAME}")
if(MIVO_USER_AGENT_NAME STREQUAL "")
  set(MIVO_USER_AGENT_NAME "${MIVO_SHORT_NAME}")
endif()

# For the scripts that read a build folder (release.sh, run.sh), and the page packer.
foreach(_name PRODUCT_NAME SHORT_NAME BRAND SERVER_NAME CAPACITY MAIL_SUBJECT MAIL_SENDER_NAME)
  set(MIVO_${_name} "${MIVO_${_name}}" CACHE INTERNAL "from the profile")
endforeach()
set(MIVO_PROFILE_JSON "${CMAKE_BINARY_DIR}/generated/profile.json")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/generated")
# The page packer's copy: the profile with its pictures' folder made absolute.
string(JSON _profile SET "${_profile}" pictures folder "\"${MIVO_PICTURES_DIR}\"")
# What the build made of the optional and derived members, for the tests that read them.
string(JSON _profile SET "${_profile}" windowClass "\"${MIVO_WINDOW_CLASS}\"")
string(JSON _profile SET "${_profile}" iconFile "\"${MIVO_ICON_FILE}\"")
file(WRITE "${MIVO_PROFILE_JSON}.new" "${_profile}")
file(COPY_FILE "${MIVO_PROFILE_JSON}.new" "${MIVO_PROFILE_JSON}" ONLY_IF_DIFFERENT)
file(REMOVE "${MIVO_PROFILE_JSON}.new")
