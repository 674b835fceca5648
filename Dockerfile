# The image that the workflow written by `kuzo ci` builds in: Debian 12, the packages kuzo's own CI installs,
# and kuzo on PATH. Build it from the top of kuzo's source tree:
#   docker build -t kuzo-labs/kuzo-debian:12 .
FROM debian:12

ENV DEBIAN_FRONTEND=noninteractive
COPY .ci/packages /tmp/kuzo-packages
RUN apt-get update -q \
 && grep -v '^\s*\(#\|$\)' /tmp/kuzo-packages | xargs apt-get install -y -q --no-install-recommends \
 && rm -rf /var/lib/apt/lists/* /tmp/kuzo-packages

# kuzo finds its tool distribution beside its executable (the build tree's distribution/ folder, whose addresses
# are relative), so the program on PATH is a link into the build tree, which could also be moved whole.
COPY . /opt/kuzo/src
RUN cmake -S /opt/kuzo/src -B /opt/kuzo/build -G Ninja -DKUZO_BUILD_TESTS=OFF \
 && cmake --build /opt/kuzo/build \
 && ln -s /opt/kuzo/build/kuzo /usr/local/bin/kuzo \
 && kuzo --dont-upgrade --help
