// Every language's words, for the scripts that may write in a language other
// than the page's (a partner's message, a printed document): importing this
// module puts them in the lookup before such a script runs.
import { ar } from './ar'
import { en } from './en'
import { addDictionary } from './locale'

addDictionary('ar', ar)
addDictionary('en', en)
