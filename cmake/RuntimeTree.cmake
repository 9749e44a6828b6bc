# The run-time tree that `cmake --install` lays out under the prefix. Programs run with their
# bin folder as working directory; paths between them stay relative to it.
set(_orv_dirs
  TAVAgent/bin TAVAgent/conf TAVAgent/aproc TAVAgent/aproc/shell TAVAgent/aproc/inv
  TAVAgent/aproc/temp TAVAgent/buffer TAVAgent/log TAVAgent/bin/file
  TAVAgent/bin/shell/SERVICE_LOG TAVAgent/bin/shell/SERVICE_LOG/logger
  TAVAgent/bin/shell/SERVICE_LOG/logger/result TAVAgent/bin/shell/SERVICE_LOG/logger/log
  TAVAgent/bin/shell/SERVICE_LOG/ftp
  Orvane/bin Orvane/conf Orvane/aproc Orvane/aproc/shell Orvane/aproc/inv Orvane/log
  utils utils/ETC utils/ETC/jobsched_job utils/INSTALL utils/RENEWER utils/zib_status.d
  utils/zib_status.d/log)
# Folders that hold commands, messages or files on their way to be installed are readable by
# the agents' user alone.
set(_orv_private_dirs
  TAVAgent/aproc/buf Orvane/aproc/buf Orvane/aproc/shell/socket Orvane/aproc/temp
  utils/ETC/jobsched_job/2 utils/ETC/jobsched_job/4)

foreach(d IN LISTS _orv_dirs)
  install(DIRECTORY DESTINATION ${d})
endforeach()
foreach(d IN LISTS _orv_private_dirs)
  install(DIRECTORY DESTINATION ${d} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()

# A program of the build, when it is a target, into a folder of the tree (under a file name of
# its own when a third argument gives one).
function(_orv_install_program target folder)
  if(NOT TARGET ${target})
    return()
  endif()
  if(ARGC GREATER 2)
    install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${folder} RENAME ${ARGV2})
  else()
    install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${folder})
  endif()
endfunction()

# Default files of the tree (configuration, scripts) live under dist/tree.
if(EXISTS ${PROJECT_SOURCE_DIR}/dist/tree)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/dist/tree/ DESTINATION . USE_SOURCE_PERMISSIONS)
endif()

# The agents' program files carry their default process names.
_orv_install_program(TAVAgent TAVAgent/bin TAVAGENT)
_orv_install_program(Orvane Orvane/bin ORVANE)

# The control programs: each agent's in its bin folder, the web logger's in utils/ETC.
_orv_install_program(tavagentctl TAVAgent/bin)
_orv_install_program(orvanectl Orvane/bin)
_orv_install_program(pagelogctl utils/ETC)

# One kill-by-program-name script serves both agents' -kill.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/dist/tree/Orvane/bin/shell/Orvane_ps_kill.sh
        DESTINATION TAVAgent/bin/shell RENAME TAVAgent_ps_kill.sh)

# One OS version script serves the monitoring agent's and the master's OS labors.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/dist/tree/TAVAgent/bin/shell/LINUX/OSVersion.sh
        DESTINATION Orvane/bin/shell/LINUX)

# The code-page probe that each agent runs from its bin folder while ./locale.txt is absent.
foreach(d TAVAgent/bin Orvane/bin)
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/dist/scripts/localechk.sh DESTINATION ${d})
endforeach()

# The scheduler daemon's start and stop scripts and cmd_exec.sh serve both agents' job folders.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/dist/tree/utils/ETC/jobsched_job/4/jobsched_start.sh
                 ${PROJECT_SOURCE_DIR}/dist/tree/utils/ETC/jobsched_job/4/jobsched_stop.sh
                 ${PROJECT_SOURCE_DIR}/dist/tree/utils/ETC/jobsched_job/4/cmd_exec.sh
        DESTINATION utils/ETC/jobsched_job/2)
# The scheduler daemon (a home's "../../jobsched" for the start script) and the timed runner.
foreach(t jobsched timedrun)
  _orv_install_program(${t} utils/ETC)
endforeach()

# The host probes: the install-path finder and the PCI lister beside the monitoring agent, the
# interface address probe with the install tools, the other-system probes with the runners.
foreach(t swfind pcilist)
  _orv_install_program(${t} TAVAgent/bin)
endforeach()
# The inventory collector the monitoring agent runs from its bin folder.
_orv_install_program(gathrix TAVAgent/bin)
# The metric dump tools, run by hand from the monitoring agent's bin folder.
_orv_install_program(statrix TAVAgent/bin)
_orv_install_program(procrix TAVAgent/bin)
_orv_install_program(macscan utils/INSTALL)
foreach(t cpuprobe tzoffset)
  _orv_install_program(${t} utils/ETC)
endforeach()

# The update programs (their files are named Renewer, Renewer2 and Renewer3).
foreach(t renewer renewer2 renewer3)
  _orv_install_program(${t} utils/RENEWER)
endforeach()
# The column logger runs in its folder of the monitoring agent's bin.
_orv_install_program(sievelog TAVAgent/bin/shell/SERVICE_LOG/logger)
# Its control program beside it; the FTP sender and its control program in the ftp folder.
_orv_install_program(sievelogctl TAVAgent/bin/shell/SERVICE_LOG/logger)
_orv_install_program(ftpship TAVAgent/bin/shell/SERVICE_LOG/ftp)
_orv_install_program(ftpshipctl TAVAgent/bin/shell/SERVICE_LOG/ftp)

# The configuration download and the result report, as Confpull and Resultpost.
_orv_install_program(confpull utils/RENEWER Confpull)
_orv_install_program(resultpost utils/RENEWER Resultpost)
# The restart programs: the agent set restart the monitoring agent runs from its bin folder,
# the master agent's restart of itself and the key post in the install root.
_orv_install_program(restartall TAVAgent/bin Restartall)
_orv_install_program(marestart utils/RENEWER Marestart)
_orv_install_program(keypost . Keypost)
# The hypervisor probes: the two sample probes in the monitoring agent's bin, the adapter
# lister among its Linux scripts.
_orv_install_program(hvperf TAVAgent/bin)
_orv_install_program(vmprocperf TAVAgent/bin)
_orv_install_program(vmnicinfo TAVAgent/bin/shell/LINUX)

# The install and shell tools: the boot registration and the address probe beside the
# installer scripts, the configuration setter (as Confset) and the terminal runner in utils/ETC.
_orv_install_program(bootregctl utils/INSTALL)
_orv_install_program(hostaddr utils/INSTALL)
_orv_install_program(confset utils/ETC Confset)
_orv_install_program(ptyrun utils/ETC)

# The file-transfer clients the monitoring agent starts from its bin folder (their logs go to
# bin/file) and the user-event sender, which the agent and outside scripts run.
foreach(t xferrecv xfersend evsend)
  _orv_install_program(${t} TAVAgent/bin)
endforeach()
# The status sender the scheduled entry runs, beside its settings file and its log folder.
_orv_install_program(zib_status_sender utils/zib_status.d)

# install(DIRECTORY) keeps the mode of a folder that already exists, and the default files
# above may widen it: the private folders get their mode last, every time.
foreach(d IN LISTS _orv_private_dirs)
  install(CODE "execute_process(COMMAND chmod 0700 \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${d}\")")
endforeach()
