# The run-time tree that `cmake --install` lays out under the prefix. Programs run with their
# bin folder as working directory; paths between them stay relative to it.
set(_orv_dirs
  TAVAgent/bin TAVAgent/conf TAVAgent/aproc TAVAgent/aproc/shell TAVAgent/aproc/inv
  TAVAgent/aproc/temp TAVAgent/buffer TAVAgent/log
  TAVAgent/bin/shell/SERVICE_LOG TAVAgent/bin/shell/SERVICE_LOG/logger
  TAVAgent/bin/shell/SERVICE_LOG/logger/result TAVAgent/bin/shell/SERVICE_LOG/logger/log
  TAVAgent/bin/shell/SERVICE_LOG/ftp
  Orvane/bin Orvane/conf Orvane/aproc Orvane/aproc/shell Orvane/aproc/inv Orvane/log
  utils utils/ETC utils/ETC/jobsched_job utils/INSTALL utils/RENEWER utils/zib_status.d)
# Folders that hold commands or messages are readable by the agents' user alone.
set(_orv_private_dirs
  TAVAgent/aproc/buf Orvane/aproc/buf Orvane/aproc/shell/socket
  utils/ETC/jobsched_job/2 utils/ETC/jobsched_job/4)

foreach(d IN LISTS _orv_dirs)
  install(DIRECTORY DESTINATION ${d})
endforeach()
foreach(d IN LISTS _orv_private_dirs)
  install(DIRECTORY DESTINATION ${d} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()

# Default files of the tree (configuration, scripts) live under dist/tree.
if(EXISTS ${PROJECT_SOURCE_DIR}/dist/tree)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/dist/tree/ DESTINATION . USE_SOURCE_PERMISSIONS)
endif()

# The agents' program files carry their default process names.
if(TARGET TAVAgent)
  install(PROGRAMS $<TARGET_FILE:TAVAgent> DESTINATION TAVAgent/bin RENAME TAVAGENT)
endif()
if(TARGET Orvane)
  install(PROGRAMS $<TARGET_FILE:Orvane> DESTINATION Orvane/bin RENAME ORVANE)
endif()

# The control programs: each agent's in its bin folder, the web logger's in utils/ETC.
foreach(p tavagentctl:TAVAgent/bin orvanectl:Orvane/bin pagelogctl:utils/ETC)
  string(REPLACE ":" ";" p "${p}")
  list(GET p 0 program)
  list(GET p 1 folder)
  if(TARGET ${program})
    install(PROGRAMS $<TARGET_FILE:${program}> DESTINATION ${folder})
  endif()
endforeach()

# One kill-by-program-name script serves both agents' -kill.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/dist/tree/Orvane/bin/shell/Orvane_ps_kill.sh
        DESTINATION TAVAgent/bin/shell RENAME TAVAgent_ps_kill.sh)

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
  if(TARGET ${t})
    install(PROGRAMS $<TARGET_FILE:${t}> DESTINATION utils/ETC)
  endif()
endforeach()

# The update programs (their files are named Renewer, Renewer2 and Renewer3).
foreach(t renewer renewer2 renewer3)
  if(TARGET ${t})
    install(PROGRAMS $<TARGET_FILE:${t}> DESTINATION utils/RENEWER)
  endif()
endforeach()
# The column logger runs in its folder of the monitoring agent's bin.
if(TARGET sievelog)
  install(PROGRAMS $<TARGET_FILE:sievelog> DESTINATION TAVAgent/bin/shell/SERVICE_LOG/logger)
endif()
# Its control program beside it; the FTP sender and its control program in the ftp folder.
foreach(p sievelogctl:logger ftpship:ftp ftpshipctl:ftp)
  string(REPLACE ":" ";" p "${p}")
  list(GET p 0 program)
  list(GET p 1 folder)
  if(TARGET ${program})
    install(PROGRAMS $<TARGET_FILE:${program}> DESTINATION TAVAgent/bin/shell/SERVICE_LOG/${folder})
  endif()
endforeach()

# The configuration download and the result report, as Confpull and Resultpost.
if(TARGET confpull)
  install(PROGRAMS $<TARGET_FILE:confpull> DESTINATION utils/RENEWER RENAME Confpull)
endif()
if(TARGET resultpost)
  install(PROGRAMS $<TARGET_FILE:resultpost> DESTINATION utils/RENEWER RENAME Resultpost)
endif()

# install(DIRECTORY) keeps the mode of a folder that already exists, and the default files
# above may widen it: the private folders get their mode last, every time.
foreach(d IN LISTS _orv_private_dirs)
  install(CODE "execute_process(COMMAND chmod 0700 \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${d}\")")
endforeach()
