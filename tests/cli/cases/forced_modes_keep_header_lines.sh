for m in -7 -b -i -q; do printf "S: =?ks?B?x9Gx2w==?=\n\n" | $KSMEND $m; done
