#!/bin/sh
# Tells the agent which code page its texts use: "LOCALE=1" for EUC-KR, "LOCALE=2" for UTF-8.
# For any other character set it prints nothing, and the agent keeps DEFAULT_LOCALE_INFO.
# The agent runs it only while ./locale.txt is absent, once per process.
charmap=$(locale charmap 2>/dev/null)
case "$charmap" in
  UTF-8 | utf8) echo "LOCALE=2" ;;
  EUC-KR | eucKR | euckr) echo "LOCALE=1" ;;
esac
exit 0
