#!/bin/sh
# Starts the installed Orvane Loader; it finds its panel file beside itself.
app=$(cd "$(dirname "$(readlink -f "$0")")/../lib/qd57" && pwd)
exec "$app/DSP/Orvane Loader"
