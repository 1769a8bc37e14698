# Copies the English language data into models/ at build time, refusing a file whose digest
# is not the one the reader expects (the package may have changed since configuration).
# Arguments: -DSOURCE=<file> -DDESTINATION=<file> -DEXPECTED=<sha256>
file(SHA256 "${SOURCE}" actual)
if(NOT actual STREQUAL EXPECTED)
  message(FATAL_ERROR "paperwit: ${SOURCE} has the SHA-256 ${actual}, "
                      "but the reader expects ${EXPECTED} (ENGLISH_SHA256)")
endif()
file(COPY_FILE "${SOURCE}" "${DESTINATION}")
