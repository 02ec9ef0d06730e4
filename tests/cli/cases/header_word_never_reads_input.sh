printf "S: =?ks?Q?a_b=4?=\nnext\n" | $KSMEND
