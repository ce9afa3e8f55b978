# Copies the room worker (its script, package files and installed node_modules) from FROM to TO;
# file(COPY) skips what is already there with the same time stamp.
file(MAKE_DIRECTORY ${TO})
file(COPY ${FROM}/server.mjs ${FROM}/package.json ${FROM}/package-lock.json DESTINATION ${TO})
if(EXISTS ${FROM}/node_modules)
  file(COPY ${FROM}/node_modules DESTINATION ${TO})
else()
  message(WARNING "engine/live-room/node_modules is missing (scripts/deps.sh installs it): no live editing")
endif()
