#!/usr/bin/perl
# seed_corpus.pl <harness> <out-folder> <file>...
# Writes one seed file per test input found in the given test sources: the
# string literals of C++ files (raw and plain), the argument objects of
# scenario files, the lines and whole text of data files. The counter
# session's seeds are its scenario's snapshot, a NUL and its events.
use strict;
use warnings;

my ($harness, $out, @files) = @ARGV;
mkdir $out;
my $n = 0;
sub seed {
  my ($bytes) = @_;
  return if length($bytes) == 0;
  open(my $fh, '>:raw', sprintf('%s/seed-%05d', $out, $n++)) or die "$out: $!";
  print $fh $bytes;
  close $fh;
}
sub slurp {
  my ($path) = @_;
  open(my $fh, '<:raw', $path) or die "$path: $!";
  local $/;
  return <$fh>;
}
my %esc = (n => "\n", r => "\r", t => "\t", '0' => "\0", '"' => '"', "'" => "'", '\\' => '\\');

for my $path (@files) {
  my $text = slurp($path);
  if ($harness eq 'counter_session') {
    my ($snapshot) = $text =~ /^snapshot\n(.*?)\n\n/ms;
    my @events = $text =~ /^apply (.*)$/mg;
    seed($snapshot . "\0" . join("\n", @events)) if defined $snapshot;
    seed($snapshot . "\0" . $_) for @events;
  } elsif ($path =~ /\.(cpp|hpp)$/) {
    while ($text =~ /R"([^(\s]*)\((.*?)\)\1"|"((?:[^"\\\n]|\\.)*)"/gs) {
      if (defined $2) {
        seed($2);
      } else {
        my $s = $3;
        $s =~ s/\\x([0-9a-fA-F]{2})/chr(hex($1))/ge;
        $s =~ s/\\(.)/exists $esc{$1} ? $esc{$1} : $1/ge;
        seed($s);
      }
    }
  } elsif ($path =~ /\.scenario$/) {
    seed($1) while $text =~ /^> \S+ (.+)$/mg;
  } else {
    seed($text);
    seed($_) for grep { length } split /\n/, $text;
  }
}
print "$harness: $n seeds\n";
