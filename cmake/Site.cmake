# The site's servers and contact lines, fixed at build time. Defaults live
# under the reserved .test domain; the lab maps these very names to loopback
# addresses inside its own network namespace.
set(NETDIAG_WEB_HOST        "www.vidshare.test"      CACHE STRING "Site web host")
set(NETDIAG_UPLOAD_WEB_HOST "upload.vidshare.test"   CACHE STRING "Upload web host (check and download interfaces)")
set(NETDIAG_V200_HOST       "v200.vidshare.test"     CACHE STRING "Upload server v200")
set(NETDIAG_V300_HOST       "v300.vidshare.test"     CACHE STRING "Upload server v300")
set(NETDIAG_V400_HOST       "v400.vidshare.test"     CACHE STRING "Upload server v400")
set(NETDIAG_FEEDBACK_HOST   "feedback.vidshare.test" CACHE STRING "Feedback FTP server")
set(NETDIAG_IP1_HOST        "ip.whereami-one.test"   CACHE STRING "First public-address service")
set(NETDIAG_IP2_HOST        "www.whereami-two.test"  CACHE STRING "Second public-address service")
set(NETDIAG_STATIC_HOST     "static.vidshare.test"   CACHE STRING "Static parts of the play pages, over HTTPS")
set(NETDIAG_SUPPORT_URL     "http://www.vidshare.test/help/" CACHE STRING "Online support page")
set(NETDIAG_SUPPORT_PHONE   "400-000-0000"           CACHE STRING "Support telephone")
set(NETDIAG_SUPPORT_MAIL    "support@vidshare.test"  CACHE STRING "Support e-mail")
set(NETDIAG_EXAMPLE_ADDRESS "http://www.vidshare.test/v/sample.html" CACHE STRING "Example play address")
set(NETDIAG_THANKS_LINE     "感谢您对视频分享网的关注与支持！" CACHE STRING "Closing line of the summary")

configure_file(${CMAKE_SOURCE_DIR}/cmake/site_constants.h.in ${CMAKE_BINARY_DIR}/generated/site_constants.h @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/site.env.in ${CMAKE_BINARY_DIR}/site.env @ONLY)
add_library(site_constants INTERFACE)
target_include_directories(site_constants INTERFACE ${CMAKE_BINARY_DIR}/generated)
