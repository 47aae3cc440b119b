# The network log and its HAR and waterfall writers: a shared library of their
# own, so that the layer and the checks' fetch client log into one log per
# process without the fetch client needing the whole layer.
find_path(NLOHMANN_JSON_INCLUDE nlohmann/json.hpp REQUIRED)

set(netlog_dir ${CMAKE_CURRENT_LIST_DIR})
file(READ ${netlog_dir}/src/waterfall.html WATERFALL_HTML)
configure_file(${netlog_dir}/src/waterfall_template.h.in
  ${CMAKE_CURRENT_BINARY_DIR}/netlog_generated/waterfall_template.h @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${netlog_dir}/src/waterfall.html)

add_library(urlmon_netlog SHARED ${netlog_dir}/src/network_log.cpp ${netlog_dir}/src/har_writer.cpp)
target_include_directories(urlmon_netlog PUBLIC ${netlog_dir}/include
  PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/netlog_generated ${NLOHMANN_JSON_INCLUDE})
target_link_libraries(urlmon_netlog PUBLIC CURL::libcurl Threads::Threads)

netdiag_test(NAME urlmon_netlog_test
  SOURCES ${netlog_dir}/tests/network_log_test.cpp ${netlog_dir}/tests/har_writer_test.cpp
  LIBS urlmon_netlog test_http_server CURL::libcurl
  TIMEOUT 120)
target_include_directories(urlmon_netlog_test PRIVATE ${NLOHMANN_JSON_INCLUDE})

# The archive in a real validator and the page in a real browser: tools that
# scripts/setup installs; labelled apart from the unit tests.
netdiag_test(NAME urlmon_har_view_test
  SOURCES ${netlog_dir}/tests/har_view_test.cpp
  LIBS urlmon_netlog
  TIMEOUT 180 LABELS gui)
target_include_directories(urlmon_har_view_test PRIVATE ${NLOHMANN_JSON_INCLUDE})

# The layer's own hops in the log: the network thread against a local server.
netdiag_test(NAME urlmon_hop_log_test
  SOURCES ${netlog_dir}/tests/hop_log_test.cpp
  LIBS urlmon test_http_server)
target_include_directories(urlmon_hop_log_test PRIVATE ${netlog_dir}/src)
