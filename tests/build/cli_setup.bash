# Sourced by the zrsfx command-line tests (cli_*.sh, output_safety.sh):
# takes their two arguments, skips the test (exit 77) when the win32
# runtime files are not built, and moves into a fresh work folder that the
# caller removes in its EXIT trap.
#   . cli_setup.bash ZRSFX RUNTIME_DIR
zrsfx=$1 runtime=$2
if [ ! -f "$runtime/launcher.exe" ] || [ ! -f "$runtime/DLLStub.dll" ]; then
  echo "skipped: no launcher.exe and DLLStub.dll in $runtime (build the win32 tree too)"
  exit 77
fi
work=$(mktemp -d)
cd "$work"
