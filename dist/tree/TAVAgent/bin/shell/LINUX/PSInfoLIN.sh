#!/bin/sh
# Prints the process ids of this host, one per line, for the process reader's ps path.
exec ps -e -o pid=
