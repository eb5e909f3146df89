#!/bin/sh
# Fails when a file above platform/ includes a header that is neither the
# C++ library's nor the program's own, or includes a layer above its own;
# when the dumper includes the platform or the run-time services' door to it
# (runtime/host.h): it reaches the host only through the services; and when
# platform/ outside the host folders includes a host's header, or a host
# folder another host's: nothing but the build chooses the host.
# Usage: checkLayers.sh SOURCE_DIR
set -u
cd "$1" || exit 2

# The C++ library's headers (the C ones in their <cname> form only).
standard='algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv chrono
cinttypes climits clocale cmath codecvt compare complex concepts condition_variable coroutine csetjmp
csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque exception
execution expected filesystem format forward_list fstream functional future initializer_list iomanip
ios iosfwd iostream istream iterator latch limits list locale map memory memory_resource mutex new
numbers numeric optional ostream queue random ranges ratio regex scoped_allocator semaphore set
shared_mutex source_location span sstream stack stdexcept stop_token streambuf string string_view
syncstream system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set
utility valarray variant vector version'

# layer: the folders its files may include from.
problems=$(
for rule in "app:app dumper runtime platform" "dumper:dumper runtime" "runtime:runtime platform"; do
    layer=${rule%%:*}
    allowed=${rule#*:}
    find "$layer" \( -name '*.h' -o -name '*.cpp' \) | sort | while IFS= read -r file; do
        sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*\([<"][^>"]*[>"]\).*/\1/p' "$file" | while IFS= read -r include; do
            header=${include#?}
            header=${header%?}
            case "$include" in
                '<'*)
                    case " $(echo $standard) " in
                        *" $header "*) ;;
                        *) echo "$file: <$header> is not a C++ library header" ;;
                    esac ;;
                *)
                    case " $allowed " in
                        *" ${header%%/*} "*) ;;
                        *) echo "$file: \"$header\" is not of a layer it may include" ;;
                    esac
                    if [ "$layer" = dumper ] && [ "$header" = runtime/host.h ]; then
                        echo "$file: \"$header\" is the run-time services' own"
                    fi ;;
            esac
        done
    done
done
# platform/: the folders below it are the hosts.
find platform \( -name '*.h' -o -name '*.cpp' \) | sort | while IFS= read -r file; do
    folder=${file#platform/}
    case "$folder" in
        */*) own=${folder%%/*} ;;
        *) own= ;;
    esac
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\(platform\/[^/"]*\/[^"]*\)".*/\1/p' "$file" | while IFS= read -r header; do
        host=${header#platform/}
        host=${host%%/*}
        if [ -z "$own" ]; then
            echo "$file: \"$header\" is a host's: only the build chooses the host"
        elif [ "$host" != "$own" ]; then
            echo "$file: \"$header\" is another host's"
        fi
    done
done)
if [ -n "$problems" ]; then
    printf '%s\n' "$problems"
    exit 1
fi
echo "every include points downward"
