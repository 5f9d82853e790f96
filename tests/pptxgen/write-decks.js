// Writes decks with pptxgenjs, a presentation writer of its own, for the PPTX reader's tests:
//   node write-decks.js '{"decks": [DECK, ...]}'
// DECK: {"path": file, "sections": [{"title": t, "slides": [SLIDE, ...]}, ...]}, or
//       {"path": file, "slides": [SLIDE, ...]} for a deck without sections
// SLIDE: {"notes": text (optional), "hidden": true (optional)}
// Prints {"written": [file, ...]} once every deck is on disk.
"use strict";

const PptxGenJS = require("pptxgenjs");

function addSlide(deck, slide, sectionTitle, number) {
  const made = deck.addSlide(sectionTitle ? { sectionTitle } : undefined);
  made.addText(`Slide ${number}`, { x: 1, y: 1, w: 8, h: 1 });
  if (slide.notes !== undefined) made.addNotes(slide.notes);
  if (slide.hidden) made.hidden = true;
}

async function write(spec) {
  const deck = new PptxGenJS();
  let number = 0;
  for (const slide of spec.slides || []) addSlide(deck, slide, null, ++number);
  for (const section of spec.sections || []) {
    deck.addSection({ title: section.title });
    for (const slide of section.slides) addSlide(deck, slide, section.title, ++number);
  }
  await deck.writeFile({ fileName: spec.path });
  return spec.path;
}

async function main() {
  const { decks } = JSON.parse(process.argv[2]);
  const written = [];
  for (const spec of decks) written.push(await write(spec));
  process.stdout.write(JSON.stringify({ written }) + "\n");
}

main().catch((error) => {
  process.stderr.write(String(error && error.stack ? error.stack : error) + "\n");
  process.exit(1);
});
