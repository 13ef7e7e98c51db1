# The libFuzzer targets of tests/fuzz, read by that project and by the tree's CTest (one test
# each, label "fuzz"). A target is named <name>_fuzz, its seeds are in seeds/<name>/.
set(pallwyn_fuzz_targets
  mongo_value
  mongo_command
  json_strict
  json_reader
  ftp_reply
  ftp_listing
  rfb_server
  websocket
  script_splitter
  mcp_head)
