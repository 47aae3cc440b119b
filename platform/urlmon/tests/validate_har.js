// Validates the HAR files named on the command line against HAR 1.2 with
// the har-validator package (found through NODE_PATH). Exit 0 when all pass.
"use strict";
const fs = require("fs");
const validator = require("har-validator");

(async () => {
  let failed = 0;
  for (const file of process.argv.slice(2)) {
    try {
      await validator.har(JSON.parse(fs.readFileSync(file, "utf8")));
      console.log(file + ": valid");
    } catch (error) {
      failed++;
      console.log(file + ": " + JSON.stringify(error.errors || error.message));
    }
  }
  process.exit(failed ? 1 : 0);
})();
