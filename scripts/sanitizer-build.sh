# Sourced by sanitize.sh and fuzz.sh: configures and builds a sanitizer
# build folder with Debian's clang.
#   sanitizer_build address   build-asan/: AddressSanitizer and
#                             UndefinedBehaviorSanitizer, the whole test suite
#                             and the fuzz targets
#   sanitizer_build thread    build-tsan/: ThreadSanitizer, the tests listed
#                             in tests/tsan_tests.txt
# Extra arguments are passed to the build (for example --target NAME).
sanitizer_build_dir() {
  case "$1" in
    address) echo "$root/build-asan" ;;
    thread) echo "$root/build-tsan" ;;
    *) echo "unknown sanitizer: $1 (address or thread)" >&2; return 2 ;;
  esac
}

sanitizer_build() {
  local kind=$1; shift
  local dir fuzz=OFF
  dir=$(sanitizer_build_dir "$kind")
  [ "$kind" = address ] && fuzz=ON
  # Light optimisation keeps the runs quick and the reports' lines exact;
  # NDEBUG as in the plain build, which dlib's headers must agree with.
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS_RELEASE="-O1 -gline-tables-only -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O1 -gline-tables-only -DNDEBUG" \
    -DTAVRO_SANITIZE="$kind" -DTAVRO_FUZZ=$fuzz >/dev/null
  cmake --build "$dir" -j"$(nproc)" "$@"
}
