#!/bin/sh
# ServerFileWrite.sh
# The process check of the server status labor: started from the master's bin folder, it leaves
# ../aproc/shell/ServerFileWirte.dat (so spelled), which the labor looks for and removes.
# Exit status: 0, or 1 when the file can't be written.
printf 'ServerFileWrite\n' > ../aproc/shell/ServerFileWirte.dat || exit 1
exit 0
