# Real signals and a full disk half-way through a tree and a single file:
# outputs appear whole or not at all, and --update finishes the job.
python3 "$HELPERS/interrupt.py" "$KSMEND"
